# Where `cmake --install` puts the application, and the Debian package made from that (CPack).
#
# The runnable bundle (tavrin_vpn beside data/ and the plugin libraries, bound through $ORIGIN)
# goes whole into the library folder, lib/tavrin-vpn. The executable finds data/ beside its real
# location, so the command on the PATH, bin/tavrin-vpn, is a symbolic link to it. Desktop entry,
# AppStream metadata, icons and manual page go where desktops look for them; the documents into
# the doc folder; the privileged helper with its D-Bus, systemd and polkit files; the
# administrator's settings file (/etc/tavrin-vpn/environment in the package) where the build
# reads it.
include(GNUInstallDirs)
# Debian's name for the documents folder is the package's, not the project's.
set(TAVRIN_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/tavrin-vpn")

set(TAVRIN_APP_ID "com.tavrinvpn.TavrinVpn")
set(TAVRIN_INSTALL_BUNDLE_DIR "lib/tavrin-vpn" CACHE STRING
    "Folder under the install prefix that holds the runnable bundle")
set(tavrin_packaging_dir "${PROJECT_SOURCE_DIR}/packaging")
set(tavrin_packaging_out "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${tavrin_packaging_out}")

# The command on the PATH: a relative link, so the tree can move with its prefix.
file(RELATIVE_PATH tavrin_launcher_target "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${TAVRIN_INSTALL_BUNDLE_DIR}/tavrin_vpn")
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavrin-vpn\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  message(STATUS \"Installing: \${link} -> ${tavrin_launcher_target}\")
  file(CREATE_LINK \"${tavrin_launcher_target}\" \"\${link}\" SYMBOLIC)")

install(FILES "${tavrin_packaging_dir}/${TAVRIN_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${tavrin_packaging_dir}/${TAVRIN_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${tavrin_packaging_dir}/icons/hicolor/"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${tavrin_packaging_dir}/icons/${TAVRIN_APP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
# The privileged helper (helper/CMakeLists.txt installs the program into libexec) and what starts
# and admits it: the D-Bus bus policy and activation file, its systemd unit and its polkit actions.
install(FILES "${tavrin_packaging_dir}/helper/com.tavrinvpn.TavrinVpn.Helper.conf"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/dbus-1/system.d")
install(FILES "${tavrin_packaging_dir}/helper/com.tavrinvpn.TavrinVpn.policy"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions")
# Decided when installing, from the prefix given then (`cmake --install --prefix`): the activation
# file and the unit name the program where it is installed, and Debian 12 keeps system units in
# /lib/systemd/system while a private prefix keeps the unit inside it.
install(CODE "
  set(TAVRIN_HELPER_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/tavrin-vpn-helper\")
  set(out \"${tavrin_packaging_out}/helper\")
  configure_file(\"${tavrin_packaging_dir}/helper/com.tavrinvpn.TavrinVpn.Helper.service.in\"
                 \"\${out}/com.tavrinvpn.TavrinVpn.Helper.service\" @ONLY)
  configure_file(\"${tavrin_packaging_dir}/helper/tavrin-vpn-helper.service.in\"
                 \"\${out}/tavrin-vpn-helper.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/system-services\"
       TYPE FILE FILES \"\${out}/com.tavrinvpn.TavrinVpn.Helper.service\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(units \"/lib/systemd/system\")
  else()
    set(units \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  endif()
  file(INSTALL DESTINATION \"\${units}\" TYPE FILE FILES \"\${out}/tavrin-vpn-helper.service\")")

# How soon the strongSwan daemon gives up on a server that stopped answering: a setting of the
# daemon's, in its settings folder. Decided when installing like the unit: /etc/strongswan.d for
# the prefix /usr (the package, where it is a conffile), inside any other prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(settings \"/etc/strongswan.d\")
  else()
    set(settings \"\${CMAKE_INSTALL_PREFIX}/etc/strongswan.d\")
  endif()
  file(INSTALL DESTINATION \"\${settings}\" TYPE FILE
       FILES \"${tavrin_packaging_dir}/strongswan.d/tavrin-vpn-timers.conf\")")

# The administrator's settings file, when the build reads one: installed at the very path the
# application reads (a conffile of the package), whatever the prefix.
if(TAVRIN_SYSTEM_ENVIRONMENT_FILE)
  if(NOT IS_ABSOLUTE "${TAVRIN_SYSTEM_ENVIRONMENT_FILE}")
    message(FATAL_ERROR "TAVRIN_SYSTEM_ENVIRONMENT_FILE must be an absolute path")
  endif()
  get_filename_component(tavrin_system_env_dir "${TAVRIN_SYSTEM_ENVIRONMENT_FILE}" DIRECTORY)
  get_filename_component(tavrin_system_env_name "${TAVRIN_SYSTEM_ENVIRONMENT_FILE}" NAME)
  install(FILES "${tavrin_packaging_dir}/environment" DESTINATION "${tavrin_system_env_dir}"
          RENAME "${tavrin_system_env_name}")
endif()

# Manual page and changelog compressed the way Debian ships them (no name or time in the header,
# so the same input gives the same bytes).
set(tavrin_gzipped "")
foreach(pair IN ITEMS "tavrin-vpn.1|tavrin-vpn.1.gz" "helper/tavrin-vpn-helper.8|tavrin-vpn-helper.8.gz"
                      "debian/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${tavrin_packaging_dir}/${source}")
  execute_process(COMMAND gzip -9 -n -c "${tavrin_packaging_dir}/${source}"
                  OUTPUT_FILE "${tavrin_packaging_out}/${target}" RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip failed on packaging/${source}")
  endif()
endforeach()
install(FILES "${tavrin_packaging_out}/tavrin-vpn.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${tavrin_packaging_out}/tavrin-vpn-helper.8.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man8")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${tavrin_packaging_dir}/debian/copyright"
              "${tavrin_packaging_out}/changelog.gz"
        DESTINATION "${TAVRIN_INSTALL_DOCDIR}")

# The Debian package: `scripts/package` configures the release preset for the prefix /usr and
# runs CPack.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tavrin-vpn")
set(CPACK_PACKAGE_VENDOR "Tavrin VPN")
set(CPACK_PACKAGE_CONTACT "Tavrin VPN maintainers <${TAVRIN_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop IKEv2 VPN client")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrin VPN brings up an encrypted IKEv2 tunnel to a server chosen from
the service's catalogue with one button, and shows the elapsed time and the
public address. The tunnel runs through the strongSwan IKE daemon, driven by
a small privileged helper that brings up only Tavrin VPN's own connection,
for users whom polkit allows; the application itself never runs as root.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tavrin-vpn")
set(CPACK_STRIP_FILES ON)
# Some files go under /etc, outside the prefix: stage everything below DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavrinvpn.com")
# Libraries the binaries link come from dpkg-shlibdeps (libqt6svg6 among them, which also holds the
# SVG image plugin, and libqt6gui6 with the X11 platform plugin); the QML modules the interface
# imports at run time it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tunnel needs the strongSwan daemon with its control socket (vici, in strongswan-swanctl),
# user-space ESP (kernel-libipsec), EAP-MSCHAPv2 and OpenSSL's ciphers; the helper needs the
# system bus and polkit. Without them a connection would fail, so they are required.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, \
qml6-module-qtquick-shapes, qml6-module-qtqml, qml6-module-qtqml-models, \
qml6-module-qtqml-workerscript, qml6-module-qt5compat-graphicaleffects, \
strongswan-charon | charon-systemd, strongswan-swanctl, libcharon-extra-plugins, \
libcharon-extauth-plugins, libstrongswan-standard-plugins, dbus, polkitd")
# The session is kept by a Secret Service keyring.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager | keepassxc, qt6-wayland")
# The interface's own fonts cover Latin, Greek and Cyrillic; the other scripts of its languages
# (Arabic, Persian, Hindi, Thai, Chinese, Japanese, Korean, ...) come from the system's fonts.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-core, fonts-noto-cjk")
# The files under /etc that dpkg keeps as the administrator changed them.
set(tavrin_conffiles "")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  string(APPEND tavrin_conffiles "/etc/strongswan.d/tavrin-vpn-timers.conf\n")
endif()
if(TAVRIN_SYSTEM_ENVIRONMENT_FILE)
  string(APPEND tavrin_conffiles "${TAVRIN_SYSTEM_ENVIRONMENT_FILE}\n")
endif()
file(WRITE "${tavrin_packaging_out}/conffiles" "${tavrin_conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${tavrin_packaging_dir}/debian/postinst;${tavrin_packaging_dir}/debian/prerm;\
${tavrin_packaging_dir}/debian/postrm;${tavrin_packaging_out}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
