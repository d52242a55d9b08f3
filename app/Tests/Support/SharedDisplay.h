#pragma once

#include <QString>

// A display of the pool that the test command starts (one Xvfb per parallel test, handed out
// by ctest's resource allocation): starting a server per test program costs more than many
// tests take. One test at a time holds a display, and it is put back as a fresh server has
// it before the test starts, so each test still meets a screen as fresh as its own.
namespace SharedDisplay
{

// ":<n>" of the display ctest gave this test, cleared of what earlier tests left on it;
// empty when ctest gave none or the server does not answer.
QString take();
// Disconnects what this test's own processes left on the display (a program that serves a
// copy runs until another takes the clipboard): with a private server they would have ended
// with it, and ctest waits for every process holding the test's output.
void release(const QString &display);

} // namespace SharedDisplay
