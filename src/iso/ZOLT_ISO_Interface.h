#pragma once
// The disc kinds' common interface: what the tool object holds.
#include "iso/ZOLT_ISO_BASE.h"

class CZOLT_ISO_Interface : public CZOLT_ISO_Base {
public:
    explicit CZOLT_ISO_Interface(int32_t nKind) : m_nDiscKind(nKind) {}
    ~CZOLT_ISO_Interface() override = default;

    [[nodiscard]] virtual bool OpenFile(const std::filesystem::path& path, bool bCanWrite) = 0;
    // Frees the sector map and closes the image file; harmless when closed.
    virtual void CloseFile();
    virtual bool IsOpen2() { return IsOpen(); }

    const int32_t m_nDiscKind;
};

// PlayStation CD image (kind 1): file structure version must be 1.
class CZOLT_PsxISO : public CZOLT_ISO_Interface {
public:
    CZOLT_PsxISO() : CZOLT_ISO_Interface(1) {}
    ~CZOLT_PsxISO() override { CloseFile(); }
    [[nodiscard]] bool OpenFile(const std::filesystem::path& path, bool bCanWrite) override;
};

// PSP UMD image (kind 2): version 1 or 2, system identifier "PSP GAME" padded with blanks.
class CZOLT_UMD : public CZOLT_ISO_Interface {
public:
    CZOLT_UMD() : CZOLT_ISO_Interface(2) {}
    ~CZOLT_UMD() override { CloseFile(); }
    [[nodiscard]] bool OpenFile(const std::filesystem::path& path, bool bCanWrite) override;
};
