// Playing the sheets into the output metafile and saving it at each Save; a
// new recording starts after each, so a file holds only its own sheets.
#include "report/MetafileExport.h"

#include "report/emf/MetafilePlayer.h"
#include "report/emf/RecorderCanvas.h"

namespace tavix::report {

void TKVRExportToEMF::StartExport() {
    TKVRExport::StartExport();
    metafile_ = std::make_unique<emf::TMetafile>();
    metafile_->SetWidth(OutputWidth);
    metafile_->SetHeight(OutputHeight);
    canvas_ = std::make_unique<emf::TMetafileCanvas>(*metafile_, u"", u"");
}

void TKVRExportToEMF::EndExport() {
    canvas_.reset();
    metafile_.reset();
    TKVRExport::EndExport();
}

void TKVRExportToEMF::NewPage(int pageIndex, int barIndex) {
    TKVRExport::NewPage(pageIndex, barIndex);
    if (metafile_)
        metafile_->SetEnhanced(EnhancedOutput());
}

void TKVRExportToEMF::DrawPage(const emf::TMetafile& sheet) {
    if (!canvas_ || sheet.Empty())
        return;
    emf::TRecorderCanvas recorder(*canvas_);
    emf::TMetafilePlayer().Play(sheet.Bytes(), recorder, QPoint(OffsetX, OffsetY));
}

void TKVRExportToEMF::Save(const std::string& fileName) {
    TKVRExport::Save(fileName);
    if (!metafile_)
        return;
    canvas_.reset();  // completes the recording
    // The next sheet records afresh whatever happens to this file.
    struct TReopen {
        TKVRExportToEMF& Self;
        ~TReopen() { Self.canvas_ = std::make_unique<emf::TMetafileCanvas>(*Self.metafile_, u"", u""); }
    } reopen{*this};
    if (saveMetafile_) {
        const std::vector<std::uint8_t> bytes = metafile_->SaveToBytes();
        WriteFileBytes(fileName, std::string(bytes.begin(), bytes.end()));
    }
}

} // namespace tavix::report
