#include "resources/EmbeddedResources.h"

const char* const* const embeddedResourceNames = EmbeddedData::namedResourceList;
const char* const* const embeddedResourceFilenames = EmbeddedData::originalFilenames;

const char* findEmbeddedResource (const char* name, int& sizeInBytes)
{
    // The generated lookup hashes the name as h = 31 h + c over its signed bytes and
    // compares the hash with those of the identifiers.
    return EmbeddedData::getNamedResource (name, sizeInBytes);
}
