#pragma once

class QWidget;

namespace MainUnit {
class ProjectSession;
}

// The file and folder dialogs of the project commands ("Save as...", backup and restore),
// given to one session so that its commands ask the user through real windows.
void AttachProjectDialogs(MainUnit::ProjectSession& session, QWidget* owner);
