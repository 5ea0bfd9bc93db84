// The roster converter's entry: builds its window, opening the roster named
// by the first argument, and runs the event loop until the window closes.

#include <QApplication>

#include "lib/japanese_texts.h"
#include "rosterui/dialogs.h"
#include "rosterui/roster_window.h"

int main(int argc, char* argv[]) {
    // Qt reads the arguments from the system in Unicode on Windows only when
    // it is given all of them: a roster's Japanese folder names survive.
    QApplication app(argc, argv);
    brinmoor::JapaneseTexts japanese_texts;
    QApplication::installTranslator(&japanese_texts);
    namespace rw = brinmoor::roster_window;
    rw::RosterWindow window(rw::roster_argument(QCoreApplication::arguments()),
                            rw::standard_dialogs());
    window.show();
    return app.exec();
}
