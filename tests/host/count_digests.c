// Notes every SHA-256 digest the program makes through OpenSSL, for the tests: loaded with LD_PRELOAD, each call
// appends the length of the data hashed, one line, to the file ZANTHOR_DIGEST_LOG names, and is passed on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const void* type, void* impl) {
    const char* log = getenv("ZANTHOR_DIGEST_LOG");
    FILE* file = log && *log ? fopen(log, "a") : NULL;
    if (file) {
        fprintf(file, "%zu\n", count);
        fclose(file);
    }
    int (*real)(const void*, size_t, unsigned char*, unsigned int*, const void*, void*) =
        (int (*)(const void*, size_t, unsigned char*, unsigned int*, const void*, void*))dlsym(RTLD_NEXT,
                                                                                              "EVP_Digest");
    return real(data, count, md, size, type, impl);
}
