#pragma once

#include <optional>

#include <QDateTime>
#include <QSet>
#include <QString>

#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/BundleDependencyScanner.h"
#include "AppCatalogue/HelperToolScanner.h"
#include "AppCatalogue/TCCEntitlement.h"
#include "AppCatalogue/UpdateFrameworkDetection.h"

struct ClassifierInput {
    AppEntry entry;
    // The bundle as the Apps window names it (the entry's path).
    QString bundlePath;
    // Bundle identifiers pinned in the Dock; empty when the caller has none.
    QSet<QString> dockPinnedBundleIDs;
};

// How safely one application can live on the drive: tier 1 (move freely), 2 (a side effect to
// know about), 3 (only after the user overrides) or 4 (never), the one reason that decided,
// and what the probes found, on which the later steps act.
struct AppClassificationResult {
    int tier = 1;
    QString reason;
    UpdateFrameworkDetection updateFramework;
    TCCEntitlementSummary tccEntitlements;
    BundleDependencyReport dependencyReport;
    HelperScanReport helperReport;
    QDateTime classifiedAt;
    std::optional<QString> bundleID;
    QString displayName;
};

// The first rule that applies decides. The entry alone refuses the app itself, system apps,
// relocated, Apple-signed and running apps before any probe runs; then the update framework,
// the permissions (Info.plist and the signature), the library paths and the launchd helpers
// are probed once and the remaining rules decide. Synchronous and stateless; it may run
// codesign for up to its time limit and reads the bundle, so never on the main thread.
AppClassificationResult classifyApp(const ClassifierInput &input);

// One of the application's own identifiers: com.velmora.app, com.velmora.service,
// com.kestrune.velmora and the running bundle's own, read from its Info.plist at each call.
bool isOwnBundleIdentifier(const QString &bundleID);
