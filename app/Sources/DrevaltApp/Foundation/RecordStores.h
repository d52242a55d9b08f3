#pragma once

// The quit path's last word to the record stores: writes what the background-job and
// transfer-event stores still hold (saves waiting out their second, runs the throttle held
// back) before the process ends. Only stores already created are touched; returns within a
// bounded time even when the disk does not answer.
void flushRecordStoresNow();
