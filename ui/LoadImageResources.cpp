/*
 * Joins the interface images and the smiles into one list of files for a scale and colour scheme,
 * and has the storage load it. Building the list also fills a static map from smile id to image
 * id, which GetSmileImage reads, so smiles are found only after a table has been built. When
 * loading fails, control passes to the installed handler.
 */
#include "ui/LoadImageResources.h"

#include <cstdlib>
#include <map>
#include <string>

#include "foundation/FileUtils.h"
#include "imcore/SmileCodes.h"
#include "platform/MessageBox.h"
#include "ui/ImageTable.h"
#include "ui/ScreenInfo.h"

namespace {

std::map<int, int>& SmileMap() {
    static std::map<int, int> map;
    return map;
}

// A box of its own, owned by no window: the screens cannot be drawn without
// their skin. Without a display the box's words go to standard error.
void ExitOnFailure(const char16_t* text, const char16_t* title) {
    platform::MessageBox(nullptr, text, title, platform::MB_ICONSTOP);
    std::exit(1);
}

ImageLoadFailureHandler& FailureHandler() {
    static ImageLoadFailureHandler handler = ExitOnFailure;
    return handler;
}

}  // namespace

std::vector<ImagePathEntry> BuildImagePathTable(uint32_t schemeKeyColour, int scale) {
    const std::u16string base =
        GetModuleDirectory() + u"data\\graphics\\" + (scale == 2 ? u"vga.7z\\" : u"qvga.7z\\");
    const std::u16string scheme = schemeKeyColour == kBlackSchemeKeyColour ? u"black\\" : u"blue\\";
    std::vector<ImagePathEntry> table(kImagePathTableRows);
    const ImageTableEntry* images = GetImageTable();
    for (size_t i = 0; i < kImageTableRows; ++i) {
        table[i].id = images[i].id;
        table[i].path = base + (images[i].schemeFolder ? scheme : u"") + images[i].fileName;
        table[i].colourKey = images[i].colourKey;
    }
    const std::span<const SmileImageEntry> smiles = GetSmileImageTable();
    // The + 1 keeps the last row empty: k = 32 gives 164, below 165, and fills row 163, while k =
    // 33 stops the loop. Further smiles would get neither a row nor a map entry.
    for (size_t k = 0; k < smiles.size() && kImageTableRows + k + 1 < table.size(); ++k) {
        ImagePathEntry& row = table[kImageTableRows + k];
        row.id = kFirstSmileImageId + static_cast<int32_t>(k);
        row.path = base + u"smiles\\" + smiles[k].file;
        row.colourKey = true;
        // Assignment overwrites, so building the table again for another scheme is harmless.
        SmileMap()[smiles[k].id] = row.id;
    }
    return table;
}

int LoadImageResources(uint32_t schemeKeyColour) {
    const std::vector<ImagePathEntry> table = BuildImagePathTable(schemeKeyColour, GetScale());
    CResourceStrorage* storage = CResourceStrorage::GetInstance(nullptr);
    if (storage->LoadImages(table.data(), static_cast<int>(table.size())) == 0) {
        return 0;
    }
    FailureHandler()(u"Файлы программы были повреждены. Пожалуйста переустановите программу.",
                     u"Фатальная ошибка");
    // Reached only when the handler returns; the default one exits first.
    return 1;
}

CBmp* GetSmileImage(int smileId) {
    const auto found = SmileMap().find(smileId);
    if (found == SmileMap().end()) {
        return nullptr;
    }
    return CResourceStrorage::GetInstance(nullptr)->GetImage(found->second);
}

// Returns the handler it replaces so the caller can put it back; null restores the default.
ImageLoadFailureHandler SetImageLoadFailureHandler(ImageLoadFailureHandler handler) {
    ImageLoadFailureHandler previous = FailureHandler();
    FailureHandler() = handler != nullptr ? handler : ExitOnFailure;
    return previous;
}
