#pragma once
// The program's one main window: title, icon, fixed 400x200 content area under
// the menu bar, and the address panel in its gray panel area.

#include <QMainWindow>
#include <memory>

namespace brinmoor {

// Builds the main window (not yet shown) with its menu bar and address panel.
// Throws std::runtime_error when the built-in icon cannot be loaded.
std::unique_ptr<QMainWindow> build_main_window();

}  // namespace brinmoor
