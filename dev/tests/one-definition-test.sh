#!/usr/bin/env bash
# Runs dev/check-one-definition.sh on small trees: each case writes its headers, then expects
# the check to pass, or to fail naming every file listed after "fail".
set -uo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/check-one-definition.sh"
. "$(dirname "$0")/check-cases.sh"

real='struct VolumeMeasurement {
    long totalBytes = 0;
    static VolumeMeasurement measure(const char *path);
};'

c=second-volume-measurement
put "$work/$c" app/Sources/Foundation/VolumeMeasurement.h "$real"
put "$work/$c" app/Sources/Service/VolumeMeasurementFake.h 'struct VolumeMeasurement {
    long totalCapacity = 0;
};'
expect $c fail app/Sources/Foundation/VolumeMeasurement.h app/Sources/Service/VolumeMeasurementFake.h

c=across-folders
put "$work/$c" platform/tools/a/Options.h 'namespace velmora { class Options final : public Base { int a; }; }'
put "$work/$c" fileprovider/Options.h 'namespace velmora {
class Options
{
};
}'
expect $c fail platform/tools/a/Options.h fileprovider/Options.h

c=nested-namespace-spellings
put "$work/$c" ruzoda/a/Record.h 'namespace ruzoda::control { struct Record { int id; }; }'
put "$work/$c" ruzoda/b/Record.h 'namespace ruzoda { namespace control { struct Record { int id; }; } }'
expect $c fail ruzoda/a/Record.h ruzoda/b/Record.h

c=fake-beside-its-interface
put "$work/$c" app/Drives/DriveTransferModel.h 'class DriveTransferModel { public: virtual void start() = 0; };'
put "$work/$c" app/Drives/DriveTransferModelFake.h '#include "Drives/DriveTransferModel.h"
class DriveTransferModelFake final : public DriveTransferModel { public: void start() override; };'
expect $c pass

c=different-namespaces
put "$work/$c" app/a/Frame.h 'namespace yamux { struct Frame { int id; }; }'
put "$work/$c" app/b/Frame.h 'namespace noise { struct Frame { int id; }; }'
put "$work/$c" app/c/Frame.h 'struct Frame { int id; };'
expect $c pass

c=declarations-and-uses
put "$work/$c" app/a/Thing.h "$real"
put "$work/$c" app/b/Uses.h 'struct VolumeMeasurement;
class Holder {
    friend class VolumeMeasurement;
    struct stat st {};
    struct VolumeMeasurement measured() const;
    template <class VolumeMeasurement> void each();
};
enum class VolumeMeasurement2 { A };
typedef struct VolumeMeasurement Alias;'
expect $c pass

c=nested-in-two-classes
put "$work/$c" app/a/One.h 'class One { public: struct Options { int a; }; };'
put "$work/$c" app/b/Two.h 'class Two { public: struct Options { int b; }; };'
expect $c pass

c=nested-in-one-class-twice
put "$work/$c" app/a/One.h 'namespace n { class One { public: struct Options { int a; }; }; }'
put "$work/$c" app/b/OneAgain.h 'namespace n { class One { public: struct Options { int b; }; }; }'
expect $c fail app/a/One.h app/b/OneAgain.h

c=specialisations-and-locals
put "$work/$c" app/a/A.h 'struct A {};
namespace std { template <> struct hash<A> { int operator()(const A &) const; }; }
inline int f() { struct Local { int x; }; return Local{1}.x; }'
put "$work/$c" app/b/B.h 'struct B {};
namespace std { template <> struct hash<B> { int operator()(const B &) const; }; }
inline int g() { struct Local { int y; }; return Local{2}.y; }'
expect $c pass

c=anonymous-namespaces
put "$work/$c" app/a/A.h 'namespace { struct Helper {}; }'
put "$work/$c" app/b/B.h 'namespace { struct Helper {}; }'
expect $c pass

c=comments-strings-and-sources
put "$work/$c" app/a/Real.h "$real"
put "$work/$c" app/b/Notes.h '// struct VolumeMeasurement { was here };
/* class VolumeMeasurement { */
inline const char *kText = "struct VolumeMeasurement { int x; };";
inline const char *kRaw = R"(class VolumeMeasurement { };)";
#define DECLARE struct VolumeMeasurement {'
put "$work/$c" app/b/Notes.cpp "$real"
put "$work/$c" other/VolumeMeasurement.h "$real"
expect $c pass

c=extern-c-is-the-global-namespace
put "$work/$c" app/a/Real.h "$real"
put "$work/$c" app/b/C.h 'extern "C" { struct VolumeMeasurement { int x; }; }'
expect $c fail app/a/Real.h app/b/C.h

finish
