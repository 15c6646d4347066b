# Settings of the build that the app compiles in. The dev preset points them at the devserver.
set(TAVRIN_BACKEND_BASE_URL "https://api.tavrinvpn.com" CACHE STRING "Backend base URL")
set(TAVRIN_IP_SERVICE_URL "https://ipinfo.io/json" CACHE STRING "Public IP information service")
set(TAVRIN_SUPPORT_EMAIL "support@tavrinvpn.com" CACHE STRING "Support e-mail address")
# The desktop OAuth client; written to the app's environment file, never read from the command line.
set(TAVRIN_GOOGLE_WINDOWS_CLIENT_ID "" CACHE STRING "Google desktop OAuth client id")
set(TAVRIN_GOOGLE_WINDOWS_CLIENT_SECRET "" CACHE STRING "Google desktop OAuth client secret")
