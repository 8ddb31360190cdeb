// The front-end shell: start screen, agreement gate, then the workspace with the state every page shares.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { agreementDocument } from "./agreement";
import { AgreementGate } from "./AgreementGate";
import { invokeCommand } from "./bridge";
import { emptySharedData } from "./defaults";
import { PageTranslator, toLanguageCode, translateText } from "./i18n";
import { ShellContext, type ShellServices } from "./ShellContext";
import { loadContacts, loadSharedData } from "./sharedData";
import { StartScreen } from "./StartScreen";
import type { AgreementStatus, Notice, SharedData, UpdateCheckResult } from "./types";
import { NoticeBar } from "./NoticeBar";
import { Workspace } from "./Workspace";

const noticeLifetimeMs = 5000;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function App(props: { root: HTMLElement }) {
  const [data, setData] = useState<SharedData>(emptySharedData);
  const [agreement, setAgreement] = useState<AgreementStatus | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [contacts, setContacts] = useState<Record<string, unknown>[]>([]);
  const [contactCount, setContactCount] = useState(0);
  const [selectedListId, setSelectedListId] = useState<number | null>(null);
  const [updateStatus, setUpdateStatus] = useState<UpdateCheckResult | null>(null);
  const language = toLanguageCode(data.settings.language);
  const startWorkDone = useRef(false);
  const noticeTimer = useRef<number | undefined>(undefined);

  const showNotice = useCallback((text: string, isError = false) => {
    window.clearTimeout(noticeTimer.current);
    setNotice({ text, isError });
    noticeTimer.current = window.setTimeout(() => setNotice(null), noticeLifetimeMs);
  }, []);

  const showError = useCallback(
    (error: unknown) => {
      const detail = translateText(errorText(error), language);
      showNotice(translateText(`Operation failed: ${detail}`, language), true);
    },
    [language, showNotice],
  );

  const setLanguage = useCallback((code: string) => {
    setData((current) => ({ ...current, settings: { ...current.settings, language: code } }));
  }, []);

  // The translator follows the display language; its memory keeps each node's English source.
  useEffect(() => {
    const translator = new PageTranslator(props.root);
    translator.start(language);
    return () => translator.stop();
  }, [props.root, language]);

  useEffect(() => {
    invokeCommand<string>("get_language").then(setLanguage, showError);
    // Only once, at page start.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const agreementVersion = agreementDocument(language).version;
  useEffect(() => {
    invokeCommand<AgreementStatus>("get_agreement_status", { version: agreementVersion }).then(setAgreement, showError);
  }, [language, agreementVersion, showError]);

  const reloadSharedData = useCallback(async () => {
    try {
      const loaded = await loadSharedData();
      setData(loaded);
    } catch (error) {
      showError(error);
    }
  }, [showError]);

  const reloadContacts = useCallback(async () => {
    try {
      const loaded = await loadContacts(selectedListId);
      setContacts(loaded.contacts);
      setContactCount(loaded.count);
    } catch (error) {
      showError(error);
    }
  }, [selectedListId, showError]);

  const changeLanguage = useCallback(
    (code: string) => {
      const previous = data.settings.language;
      setLanguage(code);
      invokeCommand("set_language", { language: code }).catch((error: unknown) => {
        setLanguage(previous);
        showError(error);
      });
    },
    [data.settings.language, setLanguage, showError],
  );

  const running = agreement?.accepted === true;

  useEffect(() => {
    if (!running || startWorkDone.current) return;
    startWorkDone.current = true;
    void reloadSharedData();
    void reloadContacts();
    invokeCommand<UpdateCheckResult>("check_for_updates").then(
      (result) => {
        setUpdateStatus(result);
        if (result.available)
          showNotice(
            translateText("Quillstone {{version}} is available in Settings.", language).replace(
              "{{version}}",
              result.latestVersion ?? "",
            ),
          );
      },
      () => undefined,
    );
  }, [running, reloadSharedData, reloadContacts, showNotice, language]);

  useEffect(() => {
    if (running && startWorkDone.current) void reloadContacts();
    // The contacts follow the selected list once the workspace runs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedListId]);

  const services: ShellServices = useMemo(
    () => ({
      data,
      language,
      contacts,
      contactCount,
      selectedListId,
      setSelectedListId,
      reloadSharedData,
      reloadContacts,
      showNotice,
      showError,
      changeLanguage,
    }),
    [data, language, contacts, contactCount, selectedListId, reloadSharedData, reloadContacts, showNotice, showError, changeLanguage],
  );

  let screen;
  if (agreement === null) screen = <StartScreen />;
  else if (!agreement.accepted)
    screen = (
      <AgreementGate language={language} onLanguageChange={changeLanguage} onAccepted={setAgreement} onError={showError} />
    );
  else
    screen = (
      <ShellContext.Provider value={services}>
        <Workspace updateStatus={updateStatus} />
      </ShellContext.Provider>
    );
  return (
    <>
      {screen}
      <NoticeBar notice={notice} />
    </>
  );
}
