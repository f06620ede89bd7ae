/* The mark of what liboxv's shared library exports, the one definition of
 * OXV_API, which its C interface (oxv.h) and its C++ interface (oxv.hpp)
 * share, so that a program may include both in either order. A program that
 * defines OXV_API itself before including them keeps its own. */
#ifndef OXV_API_H
#define OXV_API_H

#ifndef OXV_API
#if defined(_WIN32) && defined(OXV_BUILDING_DLL)
#define OXV_API __declspec(dllexport)
#elif defined(_WIN32)
/* A program links either library: the linker imports from the DLL itself. */
#define OXV_API
#else
#define OXV_API __attribute__((visibility("default")))
#endif
#endif

#endif /* OXV_API_H */
