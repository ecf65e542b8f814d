#pragma once
// The raw-disc route of the VOB file layer: with the raw-drive switch on and a path on an optical
// drive, the file is found through the disc's UDF file system and its sectors are read with SCSI
// READ commands. A path the route cannot place (no optical mount holds it, the drive cannot be
// opened, the file is not found or not in one piece) is read as a plain file by the layer.
//
// The DVD input opens the route when it opens a source with the raw-drive flag and closes it with
// the source: each open loads the raw-disc layer once, each close releases it once.

#include "dvdsource/disc/vobfile.h"

// Loads the raw-disc layer and installs the route into the VOB file layer. False when the layer
// cannot be loaded; files are then read as plain files.
bool rawroute_open();
// Releases the layer once; the last release takes the route out of the file layer.
void rawroute_close();
// The route itself (for callers that install it themselves).
