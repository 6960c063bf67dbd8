// File services, one header a part: system paths to host paths, files read
// and written, deletes and syncs, looks at files, directory listings, and
// the registry of open files that the error screen closes. Every failure
// of the host raises HostFailure with the path and the reason; a file used
// after it was closed raises UnexpectedError.
#pragma once

#include "platform/files/directory_listing.h"
#include "platform/files/file_inspection.h"
#include "platform/files/file_registry.h"
#include "platform/files/file_services.h"
#include "platform/files/host_path.h"
#include "platform/files/input_file.h"
#include "platform/files/output_file.h"
