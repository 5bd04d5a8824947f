#include "core/version/catalogue.hpp"

namespace kelp {

errorx::Result<std::vector<Version>> GetRemoteVersion(bool, bool) {
  return errorx::Plainf("the release catalogue is not available yet");
}

errorx::Result<DownloadURL> ChooseDownloadURL(const std::string&) {
  return errorx::Plainf("download URLs are not available yet");
}

}  // namespace kelp
