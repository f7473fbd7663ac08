#pragma once
#include <QString>
#include <exception>
#include <functional>

// What the harness's options share; not for use outside src/harness.
namespace Debug::detail {

// Makes the application object once (a headless one when there is no display) and adds
// the real platform's desktop services, for the options that draw, read the desktop or
// need the run loop.
void ensureApplication();

// Runs `task` on a worker thread while the main run loop runs, then ends the process
// with the status the task returns. The task's blocking destination calls stay off the
// main thread, which keeps serving the work they post to it.
[[noreturn]] void runTask(std::function<int()> task);

// The error's text as a user sees it.
QString describe(const std::exception& error);
QString describeCurrent(); // of the exception being handled

} // namespace Debug::detail
