#pragma once

class QWidget;

// The Help menu's About box: the version, the licence and the project's address, as the build
// was told them.
void showAboutBox(QWidget *parent);
