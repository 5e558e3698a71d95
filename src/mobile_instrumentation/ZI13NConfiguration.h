// The configuration keys the application starts the instrumentation with
// (each the exact key text), and the one error the component raises: a
// configuration fault at start, which is a programming error of the caller.
#pragma once

#include <stdexcept>
#include <string>

namespace pellam::instrumentation {

inline constexpr const char* kZI13NConfigOptionAppName = "appname";
inline constexpr const char* kZI13NConfigOptionAppVersion = "appver";
inline constexpr const char* kZI13NConfigOptionFlushFrequencySeconds = "flushfreq";
inline constexpr const char* kZI13NConfigOptionAppSpaceid = "appspaceid";
inline constexpr const char* kZI13NConfigOptionMaxInMemoryBufferSizeBytes = "max_inmemory_buffer_size";
inline constexpr const char* kZI13NConfigOptionMaxInMemoryEventSizeBytes = "max_event_size";
inline constexpr const char* kZI13NConfigOptionMaxDatabaseMaxNumEvents = "max_datbase_num_rows";
inline constexpr const char* kZI13NConfigOptionZQLMode = "zqlenv";
inline constexpr const char* kZI13NConfigOptionCustomHost = "custom_host";
inline constexpr const char* kZI13NConfigOptionZWAProjectID = "zwaprjid";
inline constexpr const char* kZI13NConfigOptionAllowRapid = "allowrapid";
inline constexpr const char* kZI13NConfigOptionCompressionLevel = "complevel";
inline constexpr const char* kZI13NConfigOptionUseHTTPS = "usehttps";
inline constexpr const char* kZI13NConfigOptionEnableConsoleLogging = "enablecustomlogging";
inline constexpr const char* kZI13NConfigOptionDebugMode = "debugmode";
inline constexpr const char* kZI13NConfigOptionSplashScreenName = "splashscreenname";

inline constexpr const char* kZI13NConfigValueZQLModeProd = "prod";
inline constexpr const char* kZI13NConfigValueZQLModeStaging = "staging";
inline constexpr const char* kZI13NConfigValueZQLModeDebug = "debug";
inline constexpr const char* kZI13NConfigValueZQLModeCustom = "custom";

// A configuration fault at start: `name` says which, what() gives the reason.
class ZI13NConfigurationError : public std::logic_error {
  public:
    ZI13NConfigurationError(std::string name, const std::string& reason)
        : std::logic_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

}  // namespace pellam::instrumentation
