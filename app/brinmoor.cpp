// The program's entry: builds the main window and runs the event loop until the
// quit entry or the window's close button ends it.

#include <QApplication>

#include "lib/japanese_texts.h"
#include "lib/main_window.h"
#include "lib/windows_console.h"

int main(int argc, char* argv[]) {
    brinmoor::attach_parent_console();
    // The tool takes no command-line options, Qt's own included.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    brinmoor::JapaneseTexts japanese_texts;
    QApplication::installTranslator(&japanese_texts);
    const auto window = brinmoor::build_main_window();
    window->show();
    return app.exec();
}
