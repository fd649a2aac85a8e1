// Every read of the byte streams and LPS forms on arbitrary bytes; the first
// byte chooses the order of reads so that each form meets every offset.
#include "foundation/ZENTO_CLPS.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The bytes after the first fill a reader-writer, and a loop then drains it with one of twelve
// kinds of read per step. The first byte only shifts where that cycle starts, so the same payload
// meets the readers at other offsets. Blocks that the readers return belong to this function,
// which releases them with free.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    uint8_t plan = data[0];
    ZENTO_CReaderWriter rw;
    unsigned char* room = rw.Grow(static_cast<int>(size - 1));
    if (room != nullptr && size > 1) {
        for (size_t i = 1; i < size; ++i) {
            room[i - 1] = data[i];
        }
    }
    // The step bound ends the loop even if a read consumes nothing, since the size would then stay
    // above zero.
    for (int step = 0; step < 64 && rw.GetSize() > 0; ++step) {
        // With plan 14, step 0 takes case 2, step 1 case 3, and step 10 wraps to case 0.
        switch ((plan + step) % 12) {
            case 0:
                std::free(rw.ReadLpsTextA());
                break;
            case 1:
                std::free(rw.ReadLpsTextW());
                break;
            case 2:
                std::free(rw.ReadLpsTextAToW(1251));
                break;
            case 3:
                std::free(rw.ReadLpsTextWToA(1251));
                break;
            case 4: {
                ZENTO_CString s;
                rw.ReadLpsString(s, 65001);
                break;
            }
            case 5: {
                ZENTO_CString s;
                rw.ReadLpsStringW(s);
                break;
            }
            case 6: {
                ZENTO_CLPS lps;
                lps.Read(rw);
                (void)lps.GetString(1251);
                (void)lps.GetStringW();
                break;
            }
            case 7: {
                // One block feeds all three conversions, so it is freed last.
                uint32_t* block = rw.ReadLpsBuffer();
                if (block != nullptr) {
                    std::free(LpsToWide(block, 1251));
                    std::free(LpsToMultiByte(block, 1251));
                    std::free(LpsToWideCopy(block));
                    std::free(block);
                }
                break;
            }
            case 8: {
                ZENTO_CReaderWriter target;
                rw.CopyLpsTo(target);
                break;
            }
            case 9:
                // A byte of 0 asks for -1 bytes and 1 asks for 0, so both edge lengths occur.
                rw.ReadInPlace(static_cast<int>(rw.ReadUInt8()) - 1);
                break;
            case 10: {
                char out[32];
                rw.ReadUntil(out, sizeof out, "\r\n", 2);
                rw.ReadUInt64();
                break;
            }
            default:
                rw.Compact();
                rw.ReadUInt16();
                break;
        }
    }
    return 0;
}
