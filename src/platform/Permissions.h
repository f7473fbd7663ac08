#pragma once

// The two permissions the program asks for, as every window that shows them reads and asks
// for them through the current platform: Accessibility (the accessibility bus answers) and
// Screen Recording (the display can be captured). Reading never prompts.
namespace permissions {

bool accessibilityGranted();
bool screenRecordingGranted();
// Asks for Accessibility: switches the desktop's accessibility on where it can, and
// otherwise says in one line what to start. The caller's polling sees the change.
void allowAccessibility();
// Asks for Screen Recording.
void allowScreenRecording();

} // namespace permissions
