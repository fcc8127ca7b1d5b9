#pragma once
// The file chooser the interactive responder (foundation/Messages) shows.
#include <memory>

#include "foundation/Messages.h"

class QFileDialog;
class QWidget;

namespace zandor {

// Qt's own (or the desktop's) dialog for the request, its dates in the
// program's locale.
std::unique_ptr<QFileDialog> fileDialog(const FileRequest& r, QWidget* parent);

}  // namespace zandor
