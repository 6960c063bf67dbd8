# The program's sources, relative to src/, folder by folder in layer order.
# spoolsend_core is every file but main.cpp; the program adds main.cpp, and
# the fuzz targets link the same core list. A .cpp under src/ that is in
# neither list stops the configure step (cmake/SourceLists.cmake).
set(SPOOLSEND_CORE_SOURCES
  # base
  base/base64.cpp
  base/fatal_error.cpp
  base/secret.cpp
  base/settings.cpp
  base/text.cpp
  # platform
  platform/clock/system_clock.cpp
  platform/files/directory_listing.cpp
  platform/files/file_inspection.cpp
  platform/files/file_placement.cpp
  platform/files/file_reading.cpp
  platform/files/file_registry.cpp
  platform/files/file_services.cpp
  platform/files/host_path.cpp
  platform/files/input_file.cpp
  platform/files/leftovers.cpp
  platform/files/locks.cpp
  platform/files/output_file.cpp
  platform/host/ending_signals.cpp
  platform/host/host.cpp
  platform/host/host_error.cpp
  platform/host/real_host.cpp
  platform/host/secret_sources.cpp
  platform/host/shell_command.cpp
  platform/host/system_log.cpp
  platform/link/command_link.cpp
  platform/link/device_link.cpp
  platform/link/link_target.cpp
  platform/link/serial_port.cpp
  platform/link/stream_port.cpp
  platform/link/tcp_link.cpp
  platform/link/tls_certificate.cpp
  platform/link/tls_port.cpp
  platform/terminal/ansi_terminal.cpp
  platform/terminal/buffered_terminal.cpp
  platform/terminal/held_terminal.cpp
  platform/terminal/keyboard.cpp
  platform/terminal/plain_terminal.cpp
  platform/terminal/standard_input.cpp
  platform/terminal/standard_output_terminal.cpp
  platform/terminal/terminal_output.cpp
  # console
  console/console.cpp
  console/error_screen.cpp
  console/printable.cpp
  console/run_log.cpp
  console/screen.cpp
  console/status_line.cpp
  # link
  link/exchange.cpp
  link/link_driver.cpp
  link/link_lost.cpp
  # spool
  spool/dos_pattern.cpp
  spool/end_mark.cpp
  spool/find_file.cpp
  spool/item_file.cpp
  spool/ka9q_queue.cpp
  spool/queue_leftovers.cpp
  spool/spool_lines.cpp
  spool/spool_reader.cpp
  spool/text_file.cpp
  # smtp
  smtp/auth.cpp
  smtp/capabilities.cpp
  smtp/deliver_message.cpp
  smtp/delivery_record.cpp
  smtp/delivery_session.cpp
  smtp/address_list.cpp
  smtp/ehlo.cpp
  smtp/header_scan.cpp
  smtp/open_session.cpp
  smtp/prepare_item.cpp
  smtp/queue_job_envelope.cpp
  smtp/quit_session.cpp
  smtp/reply_line.cpp
  smtp/script_cut.cpp
  smtp/session_script.cpp
  smtp/smtp_reply.cpp
  smtp/start_tls.cpp
  # news
  news/article_message.cpp
  news/batch_record.cpp
  news/mailto.cpp
  news/newsgroup_scan.cpp
  news/queue_article.cpp
  news/queue_job.cpp
  # app
  app/auth_secret.cpp
  app/command_line.cpp
  app/config_check.cpp
  app/config_file.cpp
  app/help.cpp
  app/list_spool.cpp
  app/read_settings.cpp
  app/run.cpp
  app/server_info.cpp
  app/session_settings.cpp
)
set(SPOOLSEND_MAIN_SOURCES app/main.cpp)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/SourceLists.cmake)
spoolsend_check_listed(${CMAKE_CURRENT_LIST_DIR} "*.cpp" ${SPOOLSEND_CORE_SOURCES} ${SPOOLSEND_MAIN_SOURCES})
list(TRANSFORM SPOOLSEND_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM SPOOLSEND_MAIN_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
