#pragma once
#include "core/Agents.h"
#include "session/ElementInfo.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

// The developer harness: one developer task run from the command line instead of the
// tray application. Each option runs on the main thread, before the migration and
// before the application object of a normal launch exists.
namespace Debug {

// `arguments` is the whole argument list, the executable first. True when an option ran
// (the caller then ends the process with status 0); false for a normal launch, also for
// an option given with too few arguments. Some options end the process themselves.
bool handle(const QStringList& arguments);

// The text the send test sends when none is given.
inline const QString defaultSendText = QStringLiteral("Reply with just the word OK.");

// The Accessibility probe at a global point: trust, the window under it, its levels.
void axProbe(QPointF at);
// A probe coordinate: a whole C-locale floating-point number, no leading blanks; else 0.
double coordinate(const QString& text);

// Lists the threads of each app and ends the process with status 0.
[[noreturn]] void listThreads(const QList<AppID>& apps);
// Sends one prompt to a real thread and ends the process (1 when the thread is unknown).
[[noreturn]] void sendTest(AppID app, const QString& thread, const QString& text);

// Runs the migration's scripted cases in a scratch folder made inside `out`, prints one
// line per check and the verdict, and ends the process: 0 when all passed, else 1.
[[noreturn]] void migrationTest(const QString& out);
// The same run without ending the process; returns the exit status.
int runMigrationTest(const QString& out);

// Renders every surface of the program from sample data as PNG files in `out`, one line
// per picture, and ends the process with status 0. The settings are left as they were.
[[noreturn]] void renderUI(const QString& out);

// Prints the usage payload that would be posted (standard output) and its request line
// (standard error). Nothing is posted or queued.
void telemetryDump();

// Plays the floating panel's flights and morphs on the main screen with sample content,
// pictures each moment of the script into `out`, prints the panel's frame trace and ends
// the process. The user's settings are as they were afterwards.
[[noreturn]] void motionTest(const QString& out);
// A real marking session through start, review and end, with two pictures of the main
// display in `out` and the visible floating panels at each stage; ends the process.
[[noreturn]] void sessionTest(const QString& out);
// The pill alone, dragged by its drag area and clicked on Review by mouse events handed to
// its own window, with its frame before and after; ends the process.
[[noreturn]] void dragTest();

// One thread's line of the listing.
QString threadLine(const AgentThread& thread);

// Writes pending output and ends the process at once with `status`.
[[noreturn]] void finish(int status);

} // namespace Debug
