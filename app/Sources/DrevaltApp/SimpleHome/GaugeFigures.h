#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "Service/ServiceStatus.h"

// The figures one storage gauge shows, from what it is given: all of them pure.
struct GaugeReading {
    QString title;
    QString label;
    std::optional<std::int64_t> freeGB;
    std::optional<std::int64_t> totalGB;
    bool isConnected = false;

    // Connected, both figures there and a capacity above zero.
    bool hasFigures() const;
    // total − free, never below 0 (0 without both figures).
    std::int64_t usedGB() const;
    // (total − free) ÷ total, unclamped; none without a capacity above zero and a free figure.
    std::optional<double> usedRatio() const;
    // The ratio as a whole percentage, 0 below zero, 100 at most, halves away from zero.
    int usedPercentage() const;
    // "—" when not connected, else the percentage and "%".
    QString percentageText() const;
    // The fill's height on a bar this tall: at least the 4-point stub; none when not connected.
    std::optional<double> fillHeight(double barHeight) const;
    // "<title> — <free> GB free of <total> GB (<used> GB used)" or "<title> — not connected".
    QString tooltipText() const;
    // The hover card's lines after the title: three with figures, "Not connected" without.
    QStringList detailLines() const;

    // The two gauges of the Home tab, from the service's status (none while it is unknown).
    static GaugeReading mac(const std::optional<ServiceStatus> &status);
    static GaugeReading drive(const std::optional<ServiceStatus> &status);
};
