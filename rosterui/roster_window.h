#pragma once
// The roster converter's own window, 「Brinmoor 名簿変換」: the converter panel,
// a roster dropped on it opened, and no worker left running once it closes.

#include <QMainWindow>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "rosterui/add.h"
#include "rosterui/dialogs.h"

namespace brinmoor::roster_window {

// The roster a program's arguments name: the first after the program's own
// name, as Windows passes a file opened with the program or dropped on it.
[[nodiscard]] std::optional<std::filesystem::path> roster_argument(const QStringList& arguments);

class RosterWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window (not yet shown), titled and with the program's icon,
    // and opens `roster` when given. Throws std::runtime_error when the
    // built-in icon cannot be loaded.
    RosterWindow(const std::optional<std::filesystem::path>& roster, Dialogs dialogs);

    [[nodiscard]] Add* panel() const { return panel_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Cancels and joins whatever runs, then closes.
    void closeEvent(QCloseEvent* event) override;

private:
    Add* panel_;
};

}  // namespace brinmoor::roster_window
