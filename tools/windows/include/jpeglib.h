// Seen first on the Windows include path, in front of libjpeg-turbo's own jpeglib.h.
//
// The framework includes jpeglib.h inside a namespace of its own and then names that namespace's
// `boolean`. Once Windows' headers are read, libjpeg-turbo's Windows configuration leaves the
// typedef to <rpcndr.h>, which puts it in the global namespace only, and the framework fails to
// compile. Declare the same type (unsigned char, as the library was built with) where the
// framework looks for it.
#if defined(__RPCNDR_H__) && defined(__cplusplus)
typedef unsigned char boolean;
#endif

#include_next <jpeglib.h>
