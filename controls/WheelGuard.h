#pragma once

class QWidget;

// Date, time, spin and combo inputs take the mouse wheel only while they have the keyboard focus.
// Without it the wheel goes on to what lies beneath them, so scrolling over a form never changes a
// value the user did not pick. Such an input takes the focus by a click or by Tab, never by the wheel.
//
// Guards every such input inside root (and root itself when it is one) that exists now; calling it
// again guards those added since. The guard lives as long as root.
void guardWheel(QWidget* root);
