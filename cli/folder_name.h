#pragma once
// The backup folder's names, as history/ makes them, for the console's parts.

#include "history/folder_name.h"

namespace brinmoor::cli {

using history::dated_folder_name;
using history::folder_key;
using history::portable_folder_name;

}  // namespace brinmoor::cli
