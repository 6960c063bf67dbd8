// The services of the host, picked once at start-up (the real ones by main,
// doubles by the tests). Nothing above src/platform/ knows it runs on POSIX.
#pragma once

#include <string>

#include "platform/clock/clock.h"
#include "platform/files/file_inspection.h"
#include "platform/files/file_placement.h"
#include "platform/files/file_reading.h"
#include "platform/files/host_path.h"
#include "platform/host/process.h"
#include "platform/host/secret_sources.h"
#include "platform/host/system_log.h"
#include "platform/link/serial_port.h"
#include "platform/link/tls_port.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal.h"

struct Host {
    SerialPort* serial = nullptr;
    Clock* clock = nullptr;
    Keyboard* keyboard = nullptr;
    Terminal* terminal = nullptr;
    ProcessControl* process = nullptr;
    // nullptr: the host's own (PlaceFileWithoutReplacing).
    FilePlacement* placement = nullptr;
    // nullptr: the host's own (ReadFileAt).
    FileReading* reading = nullptr;
    // nullptr: the host's own (InspectFileOnHost, HostWallClockNs).
    FileInspection* inspection = nullptr;
    // nullptr: the host's own (EntryExistsOnHost).
    EntryLookup* lookup = nullptr;
    // Puts in `serial` the link service a "$link=" setting names, once the
    // settings are read; a wait for it gives up after timeoutMs (-1: none).
    // The doubles of the tests have their link in place from the start.
    void (*openLink)(const std::string& linkSetting, int timeoutMs) = nullptr;
    // Runs the TLS handshake over the link in `serial` and, when it ends in
    // a verified session, puts the TLS service in `serial` (the link stays
    // underneath it). False with one reason line in `failure` otherwise
    // (StartTls in platform/link/tls_port.h); `info` is filled where known.
    bool (*startTls)(const TlsOptions& options, TlsPeerInfo& info, std::string& failure) = nullptr;
    SystemLog* log = nullptr;   // none: the lines go nowhere
    // nullptr: the host's own (an AUTH secret's file or command, the
    // "$tls_ca=" file).
    SecretSources* secrets = nullptr;
};

Host& TheHost();
