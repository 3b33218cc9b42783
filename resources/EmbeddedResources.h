#pragma once

// The module's read-only data blocks: factory presets, cabinet impulse responses, pictures and
// the French guide. Each block is reachable directly as EmbeddedData::<identifier> with its
// byte count EmbeddedData::<identifier>Size (generated from the files in resources/embedded);
// an identifier is the file name with spaces and dots turned into underscores, other characters
// that cannot stand in an identifier dropped, and an underscore before a leading digit.
#include <EmbeddedData.h>

// Number of blocks; indexes into the two tables below (factory presets are 0 to 14).
constexpr int numEmbeddedResources = EmbeddedData::namedResourceListSize;

// Identifiers and original file names of the blocks, in byte order of the file names.
extern const char* const* const embeddedResourceNames;
extern const char* const* const embeddedResourceFilenames;

// The block with that identifier and its byte count, or null and 0 for any other name
// (null and empty names included). Only a hash of the name is compared.
const char* findEmbeddedResource (const char* name, int& sizeInBytes);
