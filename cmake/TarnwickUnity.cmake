# Unity builds (TARNWICK_UNITY, see the top CMakeLists.txt). A file whose file-local names clash
# with another file of its target (helpers of one name in several anonymous namespaces, a
# file-scope alias) is compiled alone: it is listed here, by the folder whose CMakeLists.txt makes
# its target. Renaming a small helper to say what it is serves as well, and keeps the batch.
set(TARNWICK_UNITY_ALONE
  # (g++ 12 inlines differently in the batch and gives a false -Wmaybe-uninitialized.)
  src/telemetry:telemetry_client.cpp
  src/indexes:full_text_index_store.cpp
  src/indexing:index_queue_machine.cpp
  ui:article/html/article_scheme_handler.cpp
  ui:article/html/html_article_view.cpp
  ui:chrome/find_bar.cpp
  ui:library/add_dictionaries_sheet.cpp
  ui:library/group_editor_sheet.cpp
  ui:library/library_pane_view.cpp
  ui:setup/setup_window.cpp
  app:single_instance.cpp
  tests/formats/apple:apple_entry_markup_test.cpp
  tests/formats/babylon:bgl_text_test.cpp
  tests/formats/mdict:mdict_resource_test.cpp
  tests/formats/slob:slob_open_contract_test.cpp
  tests/formats/wordnet:wordnet_xml_test.cpp
  tests/formats/zim:zim_dictionary_test.cpp
  tests/formats/zim:zim_open_contract_test.cpp
  tests/indexing:index_queue_machine_test.cpp
  tests/indexing:indexing_service_test.cpp
  tests/lookup:result_groups_test.cpp
  tests/reader:indexing_status_test.cpp
)

# The configured folders under `dir`, `dir` included.
function(tarnwick_configured_folders out dir)
  set(all ${dir})
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    tarnwick_configured_folders(below ${child})
    list(APPEND all ${below})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Called once every folder is configured: marks the files above (in the folders this build has).
function(tarnwick_unity_exclusions)
  if(NOT TARNWICK_UNITY)
    return()
  endif()
  tarnwick_configured_folders(configured ${PROJECT_SOURCE_DIR})
  foreach(entry ${TARNWICK_UNITY_ALONE})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 file)
    if(${PROJECT_SOURCE_DIR}/${folder} IN_LIST configured)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${folder}/${file}
        DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
