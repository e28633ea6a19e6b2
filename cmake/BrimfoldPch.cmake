# Precompiled headers. Most of our files include the same Qt headers, which take longer to read than
# the files themselves, so these are compiled once and reused (REUSE_FROM) by every target of the same
# kind: Qt Core only, or Qt Widgets. The compiler takes a precompiled header only where the options it
# was made with fit (CMake adds -Winvalid-pch, which says when one does not), and all our targets share
# their options. A target links the Qt modules its kind names. Test executables have their own pair,
# with GoogleTest's header (brimfold_test in tests/CMakeLists.txt).

set(BRIMFOLD_PCH_CORE
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject> <QPointer>
    <QString> <QStringList> <QTimer> <QVariant> <QVector>
    <algorithm> <functional> <memory> <optional> <string> <string_view> <utility> <vector>)
set(BRIMFOLD_PCH_WIDGETS ${BRIMFOLD_PCH_CORE}
    <QApplication> <QCheckBox> <QClipboard> <QColor> <QComboBox> <QEvent> <QFont> <QFontMetrics>
    <QFrame> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMouseEvent> <QPainter>
    <QPlainTextEdit> <QPushButton> <QScrollBar> <QTabWidget> <QToolButton> <QVBoxLayout> <QWidget>)

# The owners of the libraries' precompiled headers (object libraries with nothing else in them).
add_library(brimfold_pch_core OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
target_link_libraries(brimfold_pch_core PRIVATE Qt6::Core)
target_precompile_headers(brimfold_pch_core PRIVATE ${BRIMFOLD_PCH_CORE})
if(BRIMFOLD_GUI)
    add_library(brimfold_pch_widgets OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
    target_link_libraries(brimfold_pch_widgets PRIVATE Qt6::Widgets)
    target_precompile_headers(brimfold_pch_widgets PRIVATE ${BRIMFOLD_PCH_WIDGETS})
endif()

# brimfold_pch(TARGET core|widgets): compiles the library TARGET with the shared precompiled headers.
function(brimfold_pch target kind)
    target_precompile_headers(${target} REUSE_FROM brimfold_pch_${kind})
endfunction()
