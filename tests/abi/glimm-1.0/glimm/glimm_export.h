
#ifndef GLIMM_EXPORT_H
#define GLIMM_EXPORT_H

#ifdef GLIMM_STATIC_DEFINE
#  define GLIMM_EXPORT
#  define GLIMM_NO_EXPORT
#else
#  ifndef GLIMM_EXPORT
#    ifdef glimm_display_EXPORTS
        /* We are building this library */
#      define GLIMM_EXPORT __attribute__((visibility("default")))
#    else
        /* We are using this library */
#      define GLIMM_EXPORT __attribute__((visibility("default")))
#    endif
#  endif

#  ifndef GLIMM_NO_EXPORT
#    define GLIMM_NO_EXPORT __attribute__((visibility("hidden")))
#  endif
#endif

#ifndef GLIMM_DEPRECATED
#  define GLIMM_DEPRECATED __attribute__ ((__deprecated__))
#endif

#ifndef GLIMM_DEPRECATED_EXPORT
#  define GLIMM_DEPRECATED_EXPORT GLIMM_EXPORT GLIMM_DEPRECATED
#endif

#ifndef GLIMM_DEPRECATED_NO_EXPORT
#  define GLIMM_DEPRECATED_NO_EXPORT GLIMM_NO_EXPORT GLIMM_DEPRECATED
#endif

#if 0 /* DEFINE_NO_DEPRECATED */
#  ifndef GLIMM_NO_DEPRECATED
#    define GLIMM_NO_DEPRECATED
#  endif
#endif

#endif /* GLIMM_EXPORT_H */
