#ifndef VORNTRACE_H
#define VORNTRACE_H
/*
 * Trace-control library libvornTrace: the sink of the driver libraries'
 * internal call trace. Instrumented code asks per component whether tracing
 * is on, fills a tEnsTraceRecord around each traced call and hands it over at
 * the start and at the end of the call. The settings file "vornTrace.ini" in
 * the product's log folder decides what is traced and where records go.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORNTRACE_FUNCTION_NAME_MAX 30u
#define VORNTRACE_PARAMETER_AREA_SIZE 384u

/* Type bytes of a packed parameter. */
#define VORNTRACE_PARAM_SIGNED 1u
#define VORNTRACE_PARAM_UNSIGNED 2u
#define VORNTRACE_PARAM_FLOAT 3u
#define VORNTRACE_PARAM_POINTER 4u
#define VORNTRACE_PARAM_TEXT 5u

/*
 * One traced call. The caller fills component, id1, id2, function, the
 * parameters with their length and the status; the library fills the rest.
 * A packed parameter is a type byte, a size byte, the value (size bytes) and
 * a NUL-terminated printf format text, entries following each other without
 * padding.
 */
typedef struct tEnsTraceRecord {
    uint32_t component;   /* component id 0-31 ("Comp." column) */
    uint32_t id1;         /* first id ("File" column) */
    uint32_t id2;         /* second id ("Line" column) */
    char function[VORNTRACE_FUNCTION_NAME_MAX + 1];
    int32_t process;      /* getpid() */
    int32_t thread;       /* pthread_self() cut to 32 bits */
    uint64_t start;       /* monotonic ns when durations are on, else 0 */
    uint64_t end;         /* monotonic ns at the end when durations are on */
    uint32_t status;      /* the traced call's status */
    uint8_t parameters[VORNTRACE_PARAMETER_AREA_SIZE];
    uint32_t parameterLength; /* bytes used in parameters */
    uint32_t slot;        /* the back end's slot */
    struct tEnsTraceRecord* self; /* the record's own address */
    uint8_t finished;     /* 0 at begin, 1 at end */
} tEnsTraceRecord;

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#ifdef __cplusplus
#define VORNTRACE_STATIC_ASSERT static_assert
#else
#define VORNTRACE_STATIC_ASSERT _Static_assert
#endif
VORNTRACE_STATIC_ASSERT(__builtin_offsetof(tEnsTraceRecord, parameters) == 76,
                        "parameter area starts at offset 76");
VORNTRACE_STATIC_ASSERT(__builtin_offsetof(tEnsTraceRecord, parameterLength) == 460,
                        "parameter area ends at offset 460");
#undef VORNTRACE_STATIC_ASSERT
#endif

#define VORNTRACE_EXPORT __attribute__((visibility("default")))

/* 1 when records of this component are to be traced, else 0. The first call
 * reads the settings and creates the back end. */
VORNTRACE_EXPORT int vornTrace_EnsTraceInit(uint32_t componentId);
/* Start of a traced call; a null record is ignored. */
VORNTRACE_EXPORT void vornTrace_EnsTraceBegin(tEnsTraceRecord* record);
/* End of a traced call; a null record is ignored. */
VORNTRACE_EXPORT void vornTrace_EnsTraceEnd(tEnsTraceRecord* record);
/* Asks the back end to write what it holds. */
VORNTRACE_EXPORT void vornTrace_EnsTraceFlush(void);

#ifdef __cplusplus
}
#endif

#endif /* VORNTRACE_H */
