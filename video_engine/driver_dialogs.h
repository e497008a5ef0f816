// The capture driver's dialogs: the camera's format, and its source with the camera's
// controls. Qt Widgets, shown only inside a running QApplication.
#pragma once

#include "video_engine/engine_context.h"

#include <memory>

class QDialog;
class QWidget;

namespace plx::engine {

// The dialogs as the exported functions show them: modal, and 0 without a
// QApplication on this thread (a program without windows, or a test without Qt).
DriverDialogs qtDriverDialogs();

// The dialogs built but not shown; what the exported functions run.
std::unique_ptr<QDialog> makeFormatDialog(EngineContext& engine, QWidget* parent = nullptr);
std::unique_ptr<QDialog> makeSourceDialog(EngineContext& engine, QWidget* parent = nullptr);

}  // namespace plx::engine
