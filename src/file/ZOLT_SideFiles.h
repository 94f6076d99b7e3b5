#pragma once
// The two files an image keeps beside itself: the journal of the writing operation in progress
// and the undo data of the last finished one. They are only touched while the image's lock is
// held, so they need no lock of their own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "file/ZOLT_PathText.h"
#include "file/ZOLT_xFile.h"

enum class ZOLT_Side { kJournal, kUndo };

class CZOLT_SideFiles {
public:
    virtual ~CZOLT_SideFiles() = default;
    // A new empty file for reading and writing (an old one of that name is replaced); null on failure.
    virtual std::unique_ptr<CZOLT_xFile> Create(ZOLT_Side side) = 0;
    // The existing file for reading and writing; null when there is none.
    virtual std::unique_ptr<CZOLT_xFile> Open(ZOLT_Side side) = 0;
    virtual bool Exists(ZOLT_Side side) = 0;
    // Both are durable when they return true.
    [[nodiscard]] virtual bool Remove(ZOLT_Side side) = 0;
    [[nodiscard]] virtual bool Rename(ZOLT_Side from, ZOLT_Side to) = 0;
    virtual std::string Name(ZOLT_Side side) const = 0;
};

// "game.iso.zolt-journal" and "game.iso.zolt-undo" in the image's folder.
class CZOLT_DiskSideFiles : public CZOLT_SideFiles {
public:
    explicit CZOLT_DiskSideFiles(std::filesystem::path image) : m_Image(std::move(image)) {}

    std::unique_ptr<CZOLT_xFile> Create(ZOLT_Side side) override;
    std::unique_ptr<CZOLT_xFile> Open(ZOLT_Side side) override;
    bool Exists(ZOLT_Side side) override;
    [[nodiscard]] bool Remove(ZOLT_Side side) override;
    [[nodiscard]] bool Rename(ZOLT_Side from, ZOLT_Side to) override;
    std::string Name(ZOLT_Side side) const override { return ZOLT_PathText(PathOf(side)); }

    static std::filesystem::path PathFor(const std::filesystem::path& image, ZOLT_Side side);

private:
    std::filesystem::path PathOf(ZOLT_Side side) const { return PathFor(m_Image, side); }
    std::filesystem::path m_Image;
};
