// The metafile exporters: every sheet played at its offset into one metafile
// the size of the output surface, saved as an enhanced metafile or (WMF) as
// a placeable Windows metafile converted from it.
#pragma once

#include "report/KVRExport.h"
#include "report/emf/Metafile.h"
#include "report/emf/MetafileCanvas.h"

#include <memory>

namespace tavix::report {

class TKVRExportToEMF : public TKVRExport {
public:
    void StartExport() override;
    void EndExport() override;
    void NewPage(int pageIndex, int barIndex) override;
    void Save(const std::string& fileName) override;
    void DrawPage(const emf::TMetafile& sheet) override;

protected:
    // Whether Save writes the metafile; the bitmap exporters only draw
    // through it.
    bool saveMetafile_ = true;
    // Enhanced (EMF) or not (WMF) at each page.
    virtual bool EnhancedOutput() const { return true; }
    const emf::TMetafile* Output() const { return metafile_.get(); }

private:
    std::unique_ptr<emf::TMetafile> metafile_;
    std::unique_ptr<emf::TMetafileCanvas> canvas_;
};

class TKVRExportToWMF : public TKVRExportToEMF {
protected:
    bool EnhancedOutput() const override { return false; }
};

} // namespace tavix::report
