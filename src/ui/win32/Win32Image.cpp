#include "ui/win32/Win32Image.h"

#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>

namespace {

// Releases a COM pointer at the end of its scope.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

HBITMAP ZOLT_DecodePng(const std::vector<uint8_t>& png, int nMaxW, int nMaxH) {
    if (png.empty() || png.size() > 0x7FFFFFFF) return nullptr;
    const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HBITMAP hBitmap = nullptr;
    {
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> converter;
        ComPtr<IWICBitmapScaler> scaler;
        UINT w = 0, h = 0;
        stream.p = SHCreateMemStream(png.data(), UINT(png.size()));
        if (stream.p &&
            SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w && h &&
            SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                            0.0, WICBitmapPaletteTypeCustom))) {
            IWICBitmapSource* pSource = converter.p;
            const double scale = std::min({1.0, double(nMaxW) / w, double(nMaxH) / h});
            UINT cw = std::max(1u, UINT(w * scale + 0.5)), ch = std::max(1u, UINT(h * scale + 0.5));
            if (scale < 1.0 && SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
                SUCCEEDED(scaler->Initialize(converter.p, cw, ch, WICBitmapInterpolationModeFant)))
                pSource = scaler.p;
            else
                cw = w, ch = h;
            BITMAPINFO bmi{};
            bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
            bmi.bmiHeader.biWidth = LONG(cw);
            bmi.bmiHeader.biHeight = -LONG(ch);
            bmi.bmiHeader.biPlanes = 1;
            bmi.bmiHeader.biBitCount = 32;
            void* pBits = nullptr;
            hBitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
            if (hBitmap && FAILED(pSource->CopyPixels(nullptr, cw * 4, cw * ch * 4, static_cast<BYTE*>(pBits)))) {
                DeleteObject(hBitmap);
                hBitmap = nullptr;
            }
        }
    }
    if (SUCCEEDED(hrInit)) CoUninitialize();
    return hBitmap;
}
