// The standard printer system: CUPS queues, and "pdf:<path>" files.
#include <cups/cups.h>

#include "printing/printer_system.h"

namespace printing {
namespace {

constexpr int kFallbackDpi = 600;

struct DestDeleter {
  // A count of 1 fits because the pointer comes from cupsGetNamedDest, which returns a single
  // destination.
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using Dest = std::unique_ptr<cups_dest_t, DestDeleter>;
struct InfoDeleter {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};
using DestInfo = std::unique_ptr<cups_dinfo_t, InfoDeleter>;

Dest FindDest(const std::string& name) {
  return Dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr));
}

// Falls back to 600 by 600 when the queue states no default resolution or one of another type.
Resolution ResolutionOf(cups_dest_t* dest, cups_dinfo_t* info) {
  Resolution r{kFallbackDpi, kFallbackDpi};
  ipp_attribute_t* attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
  if (!attr || ippGetValueTag(attr) != IPP_TAG_RESOLUTION) return r;
  ipp_res_t units = IPP_RES_PER_INCH;
  int y = 0;
  int x = ippGetResolution(attr, 0, &y, &units);
  if (units == IPP_RES_PER_CM) {
    // Per centimetre to per inch, rounded: 118 gives 299.72, hence 300.
    x = static_cast<int>(x * 2.54 + 0.5);
    y = static_cast<int>(y * 2.54 + 0.5);
  }
  // A missing vertical value takes the horizontal one, so neither is ever zero for the margin
  // arithmetic.
  if (x > 0) r = {x, y > 0 ? y : x};
  return r;
}

// CUPS states margins in hundredths of a millimetre, 2540 to the inch. The fraction is cut off:
// 423 at 600 dpi is 99.9, hence 99.
int HundredthsToPixels(int h, int dpi) { return static_cast<int>(h * static_cast<double>(dpi) / 2540.0); }

class CupsTarget : public PrintTarget {
 public:
  CupsTarget(Dest dest, DestInfo info, Resolution res, const cups_size_t& media)
      : PrintTarget(res.quality, res.vertical, HundredthsToPixels(media.top, res.vertical),
                    HundredthsToPixels(media.left, res.quality), HundredthsToPixels(media.bottom, res.vertical),
                    HundredthsToPixels(media.right, res.quality)),
        dest_(std::move(dest)),
        info_(std::move(info)) {}

 protected:
  // Sends the finished PDF as the one document of a new job. The job has to exist before its
  // document is started, written and finished; false means that some step failed.
  bool Deliver(const std::vector<unsigned char>& pdf) override {
    // Paper: 210 mm wide, the receipt's own length.
    int tenths = PaperLengthTenths();
    std::string media = "Custom.210x" + std::to_string(tenths / 10);
    // The fraction is written only when there is one: 2970 gives Custom.210x297mm, 2975 gives
    // Custom.210x297.5mm.
    if (tenths % 10) media += "." + std::to_string(tenths % 10);
    media += "mm";
    cups_option_t* options = nullptr;
    int count = cupsAddOption(CUPS_MEDIA, media.c_str(), 0, &options);
    int job = 0;
    ipp_status_t st = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest_.get(), info_.get(), &job, "receipt", count, options);
    // Freed before the result is looked at, so the early return does not leak the options.
    cupsFreeOptions(count, options);
    if (st != IPP_STATUS_OK || job <= 0) return false;
    bool ok = cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest_.get(), info_.get(), job, "receipt", CUPS_FORMAT_PDF, 0,
                                    nullptr, 1) == HTTP_STATUS_CONTINUE;
    ok = ok && cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(pdf.data()), pdf.size()) ==
                   HTTP_STATUS_CONTINUE;
    // The finish call stands left of the && so that it runs even after a failed start or write;
    // the other way round it would be skipped.
    ok = (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_.get(), info_.get()) == IPP_STATUS_OK) && ok;
    // Without this a job whose document failed would stay behind in the queue.
    if (!ok) cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_.get(), job);
    return ok;
  }

 private:
  Dest dest_;
  DestInfo info_;
};

class StandardPrinterSystem : public PrinterSystem {
 public:
  // Empty when there is no default printer; Open answers an empty name with null.
  std::string DefaultPrinter() override {
    Dest dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    return dest && dest->name ? dest->name : "";
  }

  // Gives the same resolution Open would use, without making a target. No value means that the
  // queue or its details could not be had.
  std::optional<Resolution> PrintQuality(const std::string& name) override {
    if (IsPdfName(name)) return Resolution{kFallbackDpi, kFallbackDpi};
    Dest dest = FindDest(name);
    if (!dest) return std::nullopt;
    DestInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info) return std::nullopt;
    return ResolutionOf(dest.get(), info.get());
  }

  std::unique_ptr<PrintTarget> Open(const std::string& name) override {
    if (IsPdfName(name)) {
      std::string path = name.substr(std::string(kPdfPrefix).size());
      if (path.empty()) return nullptr;
      return std::make_unique<PdfFileTarget>(path);
    }
    if (name.empty()) return nullptr;
    Dest dest = FindDest(name);
    if (!dest) return nullptr;
    DestInfo info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info) return nullptr;
    // Has to be read while dest and info are still owned here: both are moved into the target
    // below.
    Resolution res = ResolutionOf(dest.get(), info.get());
    cups_size_t media{};
    // Without a default medium the size is all zeros, which gives a target with no margins.
    if (!cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), CUPS_MEDIA_FLAGS_DEFAULT, &media))
      media = cups_size_t{};
    return std::make_unique<CupsTarget>(std::move(dest), std::move(info), res, media);
  }
};

}  // namespace

// Made at the first call and shared by all callers until the program ends; it holds no data of its
// own.
PrinterSystem& PrinterSystem::Standard() {
  static StandardPrinterSystem system;
  return system;
}

}  // namespace printing
