// The application handle that commands declaring `app` receive; the desktop shell provides it and it is always
// available, unlike the shared state registered during start-up.
#pragma once

#include "wipe/data_dir.hpp"

namespace kestrune::update {
class UpdateShell;
}

namespace kestrune::dispatch {

class AppHandle {
public:
  virtual ~AppHandle() = default;
  // What the data folder is chosen from; read anew for every call, nothing is cached.
  virtual wipe::FolderContext folder_context() const = 0;
  // Restarts the program at once; in the program it does not return.
  virtual void restart() = 0;
  // The self-updater's side of the shell, driven by the update commands.
  virtual update::UpdateShell& update_shell() = 0;
};

}  // namespace kestrune::dispatch
