/*
 * Hashes one buffer with Nettle's MD5; an empty one skips the update, so bytes may be null then.
 */
#include "icq/oscar/ComputeMD5.h"

#include <nettle/md5.h>

void ComputeMD5(const unsigned char* bytes, std::size_t count, unsigned char* digest) {
    md5_ctx context;
    md5_init(&context);
    if (count != 0) {
        md5_update(&context, count, bytes);
    }
    md5_digest(&context, kMd5DigestSize, digest);
}
