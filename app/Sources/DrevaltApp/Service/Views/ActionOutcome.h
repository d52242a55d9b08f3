#pragma once

// What a health row's repair button last reported: nothing to show, success or failure.
enum class ActionOutcome { Idle, Done, Failed };
