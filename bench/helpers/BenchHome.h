#pragma once
// A temporary program folder for the program-level benchmarks: the skin and
// sounds of the build linked in, the two accounts of the bench network (an
// OVTP and an ICQ one, both connecting at start with saved passwords) stored
// in its database, and the settings that point a program at the network.
#include <filesystem>
#include <map>
#include <string>

namespace benchnet {
class BigNetwork;
}

namespace benchsupport {

class BenchHome {
public:
    // withIcq: the ICQ account is stored too.
    explicit BenchHome(bool withIcq);
    ~BenchHome();
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The environment of a program run in this folder against the network,
    // on the 240x320 screen, without sound, without a display unless the
    // machine has one.
    std::map<std::string, std::string> ProgramSettings(const benchnet::BigNetwork& network) const;
    // The same settings as overrides inside this process.
    void PointHere(const benchnet::BigNetwork& network) const;

private:
    std::filesystem::path m_path;
};

}  // namespace benchsupport
