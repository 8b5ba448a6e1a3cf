/* A program of one's own, built by the install test against the installed
 * headers and libraries with the system C compiler: prints the texts of a
 * public status and of an IP-stack status, starts a product stack named
 * argv[1] on ENET1 and clears it, and shows what a refused configuration and
 * a refused call report, and prints the product version. Exit status 0 when
 * every call answered as meant. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvorn.h"
#include "kelvrnipstack.h"

static const char kConfiguration[] =
    "{\"vornInterfaces\": [{\"name\": \"ENET1\", \"MACs\": [{\"VLANs\": [{\"name\": \"ENET1\","
    " \"IPv4\": {\"mode\": \"static\", \"staticAddresses\":"
    " [{\"address\": \"192.0.2.2\", \"subnetMask\": \"255.255.255.0\"}]}}]}]}]}";

/* The reallocation callback of a status record, as the header describes it. */
static _Bool Reallocate(qvStatus_t* status, uint32_t size) {
    if (size == 0) {
        free(status->json);
        status->json = NULL;
        status->capacity = 0;
        return 1;
    }
    if (size <= status->capacity) return 1;
    char* buffer = calloc(size, 1);
    if (buffer == NULL) return 0;
    strcpy(buffer, status->json != NULL ? status->json : "{}");
    buffer[size - 1] = 'J';
    free(status->json);
    status->json = buffer;
    status->capacity = size;
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char text[512];
    qvStatusToString(kelvornErrFileOpen, sizeof text, text);
    printf("status text: %s\n", text);
    qvstrerr_r(kelvrnipstackErrIpcBroken, text, sizeof text);
    printf("ip-stack text: %s\n", text);

    int failed = 0;
    qvIpStackRef_t stack = 0;
    if (qvIpStackCreate(argv[1], kConfiguration, &stack) != 0) {
        printf("qvIpStackCreate failed: %s\n", qvgetlasterrorstr(text, sizeof text));
        failed = 1;
    } else {
        printf("stack started: %lld\n", (long long)stack);
        if (qvIpStackClear(stack) != 0) failed = 1;
    }

    /* A configuration that breaks a rule: the text names the rule and where. */
    qvIpStackRef_t refused = 0;
    if (qvIpStackCreate(NULL, "{\"vornInterfaces\": [{\"MACs\": []}]}", &refused) == 0) failed = 1;
    printf("refused configuration: %s\n", qvgetlasterrorstr(text, sizeof text));

    /* A refused call's full detail, through a record of the caller's. */
    qvIpStackRef_t none = 0;
    qvStatus_t status = {0, 0, Reallocate, NULL};
    if (qvIpStackOpen("", &none) == 0 || qvIpStackGetExtendedErrorInfo(&status) != 0) failed = 1;
    printf("detail: %d %s\n", status.code, status.json != NULL ? status.json : "{}");
    Reallocate(&status, 0);

    /* The product version, which every user of the installation reads. */
    uint32_t system = 0;
    uint32_t version[3] = {0, 0, 0};
    const uint32_t parts[3] = {qvPropSys_VerMajor, qvPropSys_VerMinor, qvPropSys_VerUpdate};
    tApiStatus read = qvSystemOpen(&system);
    for (int i = 0; i < 3 && read == 0; ++i) read = qvGetProperty(system, parts[i], sizeof version[i], &version[i]);
    if (read != 0) {
        qvStatusToString(read, sizeof text, text);
        printf("version unread: %s\n", text);
        failed = 1;
    } else {
        printf("version: %u.%u.%u\n", (unsigned)version[0], (unsigned)version[1], (unsigned)version[2]);
    }
    if (system != 0) qvSystemClose(system);
    return failed;
}
