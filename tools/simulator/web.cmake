# hvsim: the service simulator program (web pages; SessionServers when their library exists).
add_executable(hvsim
  ${CMAKE_CURRENT_LIST_DIR}/hvsim_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimHttpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimNoticePages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimListPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimReservationPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimFavoritePages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimReportPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimRecordPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimProfilePages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimHelpPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimWaitingPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimHistoryPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimAccountPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestCertificate.cpp
)
target_link_libraries(hvsim PRIVATE hv_warnings hv_common Qt6::Core Qt6::Network OpenSSL::Crypto OpenSSL::SSL)
if(TARGET hvsim_sserver)
  target_link_libraries(hvsim PRIVATE hvsim_sserver)
  target_compile_definitions(hvsim PRIVATE HVSIM_HAVE_SSERVER)
endif()
# The shell client of the control port, staged beside hvsim.
add_custom_command(TARGET hvsim POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/hvsim-push $<TARGET_FILE_DIR:hvsim>/hvsim-push)
