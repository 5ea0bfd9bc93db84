#pragma once
// The program's one main window: title, icon, fixed 400x200 content area under
// the menu bar, and the address panel in its gray panel area.

#include <QMainWindow>
#include <memory>

#include "lib/ip.h"

namespace brinmoor {

// Builds the main window (not yet shown) with its menu bar and address panel,
// whose export talks to the terminal over HTTP and shows QMessageBox boxes.
// Throws std::runtime_error when the built-in icon cannot be loaded.
std::unique_ptr<QMainWindow> build_main_window();

// The same with the calls the export makes and the way it shows its boxes.
std::unique_ptr<QMainWindow> build_main_window(RegistryCalls calls, ShowMessage show_message);

}  // namespace brinmoor
