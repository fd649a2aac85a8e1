// Build-time generator of the skin: renders every image of the manifest with
// rsvg-convert, applies the colour key, packs the archives, writes the splash
// pictures, the notification sounds and the review contact sheet.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/skin/ImageIo.h"
#include "assets/skin/SkinArt.h"

extern char** environ;

namespace skin {
bool WriteSounds(const std::string& dir);
bool WriteContactSheet(const std::vector<std::string>& stageDirs,
                       const std::vector<std::string>& files, const std::string& out);
}  // namespace skin

namespace fs = std::filesystem;
using namespace skin;

namespace {

// The colour that marks transparent pixels of colour-keyed images.
constexpr uint8_t kKey[3] = {255, 0, 255};

struct Entry {
    int id = 0;
    std::string folder;  // scheme, common or smiles
    bool keyed = false;
    int w[3] = {0, 0, 0};  // by scale 1 and 2
    int h[3] = {0, 0, 0};
    std::string path;
};

bool ReadManifest(const std::string& file, std::vector<Entry>& out) {
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        Entry e;
        int key = 0;
        s >> e.id >> e.folder >> key >> e.w[1] >> e.h[1] >> e.w[2] >> e.h[2];
        std::getline(s >> std::ws, e.path);
        if (!s.eof() && s.fail())
            return false;
        e.keyed = key != 0;
        out.push_back(e);
    }
    return !out.empty();
}

struct Job {
    std::string art;  // path the drawing is known by
    std::string out;  // file written under the stage folder
    Palette palette;
    bool keyed = false;
    int w = 0, h = 0;    // view box (scale 1)
    int ow = 0, oh = 0;  // output pixels
};

bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keyed images get hard edges: a half-covered pixel is either drawn in its own
// colour or becomes the key, so no blend with an unknown background shows.
void ApplyKey(Image& img) {
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        uint8_t* px = &img.rgba[i];
        if (px[3] < 128) {
            px[0] = kKey[0];
            px[1] = kKey[1];
            px[2] = kKey[2];
        } else if (px[0] == kKey[0] && px[1] == kKey[1] && px[2] == kKey[2]) {
            px[0] = 254;  // a drawn pixel must never read as transparent
        }
        px[3] = 255;
    }
    uint8_t* corner = img.At(0, 0);
    corner[0] = kKey[0];
    corner[1] = kKey[1];
    corner[2] = kKey[2];
}

void FlattenOnWhite(Image& img) {
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        uint8_t* px = &img.rgba[i];
        for (int k = 0; k < 3; ++k)
            px[k] = static_cast<uint8_t>((px[k] * px[3] + 255 * (255 - px[3])) / 255);
        px[3] = 255;
    }
}

// Replaces every occurrence of `from` in `s` with `to`.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

struct Tile {
    int x = 0, y = 0;
};

// Shelf packing: tall pictures first, rows of a fixed width.
std::vector<Tile> Pack(const std::vector<Job>& jobs, int width, int& height) {
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return jobs[a].oh > jobs[b].oh; });
    std::vector<Tile> tiles(jobs.size());
    int x = 0, y = 0, rowH = 0;
    for (size_t i : order) {
        if (x > 0 && x + jobs[i].ow > width) {
            x = 0;
            y += rowH + 2;
            rowH = 0;
        }
        tiles[i] = {x, y};
        x += jobs[i].ow + 2;
        rowH = std::max(rowH, jobs[i].oh);
    }
    height = y + rowH;
    return tiles;
}

bool Finish(const Job& job, Image img, const std::string& stageDir) {
    std::string dest = stageDir + "/" + job.out;
    fs::create_directories(fs::path(dest).parent_path());
    if (job.out.size() > 4 && job.out.substr(job.out.size() - 4) == ".jpg") {
        FlattenOnWhite(img);
        return WriteJpeg(dest, img, 92);
    }
    if (job.keyed)
        ApplyKey(img);
    return WritePng(dest, img);
}

// Every picture of a scale is drawn in one rsvg-convert run on a single
// sheet (each in its own clipped viewport at whole-pixel offsets) and then
// cut apart: starting the renderer once per picture would cost most of the
// build time.
bool RenderAll(const std::vector<Job>& jobs, const std::string& tmpDir,
               const std::string& stageDir) {
    const int width = 2048;
    int height = 0;
    std::vector<Tile> tiles = Pack(jobs, width, height);
    std::string sheet = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='") +
                        std::to_string(width) + "' height='" + std::to_string(height) + "'>";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        std::string svg = ArtSvg(job.art, job.palette, job.w, job.h, job.ow, job.oh);
        if (svg.empty()) {
            std::cerr << "skin: no drawing for " << job.art << "\n";
            return false;
        }
        // Ids of gradients and clips must stay unique on the shared sheet.
        std::string tag = std::string("t") + std::to_string(i) + "_";
        svg = ReplaceAll(ReplaceAll(svg, "id='", "id='" + tag), "url(#", "url(#" + tag);
        svg.replace(0, 4,
                    std::string("<svg x='") + std::to_string(tiles[i].x) + "' y='" +
                        std::to_string(tiles[i].y) + "'");
        sheet += svg;
    }
    sheet += "</svg>";
    std::string svgFile = tmpDir + "/sheet.svg", pngFile = tmpDir + "/sheet.png";
    { std::ofstream(svgFile) << sheet; }
    Image all;
    if (!Run({"rsvg-convert", "-o", pngFile, svgFile}) || !ReadPng(pngFile, all) ||
        all.width != width || all.height != height) {
        std::cerr << "skin: rsvg-convert failed\n";
        return false;
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        Image img;
        img.width = jobs[i].ow;
        img.height = jobs[i].oh;
        img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
        for (int y = 0; y < img.height; ++y)
            std::copy_n(all.At(tiles[i].x, tiles[i].y + y), static_cast<size_t>(img.width) * 4,
                        img.At(0, y));
        if (!Finish(jobs[i], std::move(img), stageDir))
            return false;
    }
    return true;
}

constexpr int kIconSize = 64;

// skin_gen render <manifest> <scale> <work dir> <archive> <splash root>
int RenderScale(char** argv) {
    std::vector<Entry> entries;
    if (!ReadManifest(argv[2], entries)) {
        std::cerr << "skin: cannot read manifest " << argv[2] << "\n";
        return 1;
    }
    int scale = std::atoi(argv[3]) == 2 ? 2 : 1;
    std::string work = argv[4], archive = argv[5], splashRoot = argv[6];
    std::string tmp = work + "/tmp", stage = work + "/stage";
    fs::remove_all(work);
    fs::create_directories(tmp);
    fs::create_directories(stage);
    const Palette palettes[2] = {BluePalette(), BlackPalette()};
    std::vector<Job> jobs;
    std::vector<std::string> files;
    for (const Entry& e : entries) {
        for (const Palette& p : palettes) {
            bool perScheme = e.folder == "scheme";
            std::string out = perScheme ? p.name + "/" + e.path : e.path;
            if (std::find(files.begin(), files.end(), out) != files.end())
                break;
            files.push_back(out);
            jobs.push_back({e.path, out, p, e.keyed, e.w[1], e.h[1], e.w[scale], e.h[scale]});
            if (!perScheme)
                break;
        }
    }
    std::string scr = scale == 2 ? "VGA" : "QVGA";
    for (const Palette& p : palettes)
        jobs.push_back({"splash.jpg", "splash/" + scr + "/" + p.name + "/splash.jpg", p, false, 240,
                        320, 240 * scale, 320 * scale});
    if (!RenderAll(jobs, tmp, stage))
        return 1;
    // The program's icon for the desktop's menu, beside the splash pictures:
    // the network's online picture, drawn large, on a sheet of its own so
    // that the skin's sheet stays as it was.
    const std::vector<Job> icon = {{"menu_icons/statuses/velotak_online.png", "icon/velotak.png",
                                    BluePalette(), false, 16, 16, kIconSize, kIconSize}};
    if (scale == 2 && !RenderAll(icon, tmp, stage))
        return 1;

    std::string list = work + "/files.txt";
    {
        std::ofstream l(list);
        for (const auto& f : files) l << f << "\n";
    }
    std::string partial = archive + ".part";
    fs::create_directories(fs::path(archive).parent_path());
    fs::remove(partial);
    if (!Run({"bsdtar", "--format", "7zip", "-C", stage, "-cf", partial, "-T", list})) {
        std::cerr << "skin: bsdtar failed\n";
        return 1;
    }
    fs::rename(partial, archive);
    for (const Palette& p : palettes) {
        std::string dir = splashRoot + "/" + scr + "/" + p.name;
        fs::create_directories(dir);
        fs::copy_file(stage + "/splash/" + scr + "/" + p.name + "/splash.jpg", dir + "/splash.jpg",
                      fs::copy_options::overwrite_existing);
    }
    if (scale == 2)
        fs::copy_file(stage + "/icon/velotak.png", splashRoot + "/velotak.png",
                      fs::copy_options::overwrite_existing);
    fs::remove_all(tmp);
    return 0;
}

// skin_gen sheet <manifest> <out.png> <work dir scale 1> <work dir scale 2>
int Sheet(char** argv) {
    std::vector<Entry> entries;
    if (!ReadManifest(argv[2], entries))
        return 1;
    std::vector<std::string> files;
    for (const char* scheme : {"blue", "black"}) {
        files.push_back("");
        for (const Entry& e : entries) {
            std::string f = e.folder == "scheme" ? std::string(scheme) + "/" + e.path : e.path;
            files.push_back(f);
        }
        files.push_back(std::string("splash/@/") + scheme + "/splash.jpg");
    }
    return WriteContactSheet({std::string(argv[4]) + "/stage", std::string(argv[5]) + "/stage"},
                             files, argv[3])
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "render" && argc == 7)
        return RenderScale(argv);
    if (mode == "sounds" && argc == 3)
        return WriteSounds(argv[2]) ? 0 : 1;
    if (mode == "sheet" && argc == 6)
        return Sheet(argv);
    std::cerr << "usage: skin_gen render <manifest> <scale> <work> <archive> <splash root>\n"
                 "       skin_gen sounds <dir>\n"
                 "       skin_gen sheet <manifest> <out.png> <work scale 1> <work scale 2>\n";
    return 2;
}
