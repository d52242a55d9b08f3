#pragma once

#include <optional>

#include <QString>

// Whether another process uses a camera or a microphone. On Linux a camera is in use while
// another process of this user holds a video node (/dev/video*) open, a microphone while one
// holds an ALSA capture node (/dev/snd/pcmC*D*c) open or the sound server (PipeWire or
// PulseAudio, through pactl) reports a recording stream. Blocking: call off the main thread.
namespace CaptureDevices
{

bool isCameraInUse();
bool isMicrophoneInUse();

// Test builds only: device nodes are the paths matching these patterns (regular expressions
// over the whole path); none restores the system's.
struct Patterns {
    QString camera;
    QString microphone;
};
void setPatternsForTesting(const std::optional<Patterns> &patterns);

} // namespace CaptureDevices
