// Applying a whole-image patch by its kind. Kept apart from the readers: only a program that
// dispatches needs every format linked in, VCDIFF included.
#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImagePatch.h"

namespace zolt::patch {

bool ApplyImagePatch(PatchKind kind, CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit) {
    misfit = PatchMisfit{};
    switch (kind) {
    case PatchKind::kVcdiff:
        return ApplyVcdiff(patch, src, out, misfit);
    case PatchKind::kBps:
        return ApplyBps(patch, src, out, misfit);
    case PatchKind::kUps:
        return ApplyUps(patch, src, out, misfit);
    case PatchKind::kIps:
        return ApplyIps(patch, src, out, misfit);
    case PatchKind::kPpf:
        return ApplyPpf(patch, src, out, misfit);
    case PatchKind::kZopk:
        misfit.strReason = ZT("a zopk patch holds files, not a whole image");
        return false;
    default:
        misfit.strReason = ZT("the file is not a patch this program knows");
        return false;
    }
}

}  // namespace zolt::patch
