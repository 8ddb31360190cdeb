// The front-end shell: start screen, agreement gate, then the workspace with the state every page shares.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { agreementDocument } from "../platform/agreement";
import { AgreementGate } from "./AgreementGate";
import { useCampaignReport } from "../pages/reports/campaignReport";
import { listenEvent } from "../platform/bridge";
import * as commands from "../platform/commands";
import { appearanceStorageKey, emptySharedData, layoutStorageKey } from "../platform/defaults";
import { ExternalLinkDialog } from "./ExternalLinkDialog";
import { keepUnchanged } from "../platform/keepUnchanged";
import { PageTranslator, toLanguageCode, translateText } from "../platform/i18n";
import { analyticsAvailable, analyticsPage, navigationGroups } from "./navigation";
import { NoticeBar } from "../components/NoticeBar";
import { saveSettingsInput } from "../platform/settingsInput";
import { ShellContext, type CounterName, type SharedLoad, type ShellServices } from "../platform/ShellContext";
import { contactsLoadLimit, loadContacts, loadSharedData } from "./sharedData";
import { StartScreen } from "./StartScreen";
import { useAutomaticContactSync, usePoll } from "../platform/timers";
import type {
  AgreementStatus,
  AppSettings,
  Campaign,
  Contact,
  DashboardSummary,
  Notice,
  SaveAppSettingsInput,
  SharedData,
  UpdateCheckResult,
} from "../platform/types";
import { errorText } from "../platform/utilities";
import { Workspace } from "./Workspace";

export const noticeLifetimeMs = 5000;

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage may be unavailable; the settings record stays the authority.
  }
}

const noCounters: Record<CounterName, number> = {
  newTemplate: 0,
  newPreset: 0,
  saveSettings: 0,
  newCampaign: 0,
  newList: 0,
};

export function App(props: { root: HTMLElement }) {
  const [data, setData] = useState<SharedData>(emptySharedData);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [agreement, setAgreement] = useState<AgreementStatus | null>(null);
  // Whether the user has just accepted on the gate (rather than the terms having been accepted earlier).
  const [acceptedOnGate, setAcceptedOnGate] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [contactCount, setContactCount] = useState(0);
  const [selectedListId, setSelectedListId] = useState<number | null>(null);
  const [updateStatus, setUpdateStatus] = useState<UpdateCheckResult | null>(null);
  const [currentPage, setCurrentPage] = useState("Dashboard");
  const [requestedTab, setRequestedTab] = useState<string | null>(null);
  const navigate = useCallback((page: string, tab?: string) => {
    setCurrentPage(page);
    setRequestedTab(tab ?? null);
  }, []);
  const [counters, setCounters] = useState(noCounters);
  const [externalLink, setExternalLink] = useState<string | null>(null);
  const language = toLanguageCode(data.settings.language);
  const startWorkDone = useRef(false);
  const noticeTimer = useRef<number | undefined>(undefined);
  // The settings as the program last answered them: what the appearance switch saves, merged with its one change.
  const storedSettings = useRef<AppSettings | null>(null);

  const showNotice = useCallback(
    (text: string, isError = false) => {
      window.clearTimeout(noticeTimer.current);
      setNotice({ text: translateText(text, language), isError });
      noticeTimer.current = window.setTimeout(() => setNotice(null), noticeLifetimeMs);
    },
    [language],
  );

  const showError = useCallback(
    (error: unknown) => {
      const detail = translateText(errorText(error), language);
      const prefix = translateText("Operation failed: {{detail}}", language);
      window.clearTimeout(noticeTimer.current);
      setNotice({ text: prefix.replace("{{detail}}", detail), isError: true });
      noticeTimer.current = window.setTimeout(() => setNotice(null), noticeLifetimeMs);
    },
    [language],
  );

  // Counts the settings written by this page, so that a full reload that began before a save cannot put the
  // old settings back (the layout would flip back under the user's hands).
  const settingsWrites = useRef(0);
  const applySettings = useCallback((settings: AppSettings) => {
    settingsWrites.current += 1;
    storedSettings.current = settings;
    setSettingsLoaded(true);
    setData((current) => ({ ...current, settings }));
  }, []);

  const setLanguage = useCallback((code: string) => {
    setData((current) => ({ ...current, settings: { ...current.settings, language: code } }));
  }, []);

  // The translator follows the display language; its memory keeps each node's English source.
  useEffect(() => {
    const translator = new PageTranslator(props.root);
    translator.start(language);
    return () => translator.stop();
  }, [props.root, language]);

  // Appearance and layout follow the settings record and are mirrored into browser storage.
  const { appearance, layoutTheme } = data.settings;
  useEffect(() => {
    const value = appearance === "dark" ? "dark" : "light";
    document.documentElement.dataset.theme = value;
    document.documentElement.style.colorScheme = value;
    store(appearanceStorageKey, value);
    void commands.setApplicationTheme(value);
  }, [appearance]);
  useEffect(() => {
    const value = layoutTheme === "classic" ? "classic" : "office";
    document.documentElement.dataset.layout = value;
    store(layoutStorageKey, value);
  }, [layoutTheme]);

  useEffect(() => {
    commands.getLanguage().then(setLanguage, showError);
    // Only once, at page start.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const agreementVersion = agreementDocument(language).version;
  useEffect(() => {
    commands.getAgreementStatus(agreementVersion).then(setAgreement, showError);
    // Asked again whenever the language changes.
  }, [language, agreementVersion, showError]);

  const [sharedLoad, setSharedLoad] = useState<SharedLoad>({ loaded: false, failure: null });
  const reloadSharedData = useCallback(async () => {
    try {
      const writesBefore = settingsWrites.current;
      const loaded = await loadSharedData();
      setSharedLoad({ loaded: true, failure: null });
      if (settingsWrites.current !== writesBefore) {
        setData((current) => ({ ...loaded, settings: current.settings }));
        return;
      }
      storedSettings.current = loaded.settings;
      setSettingsLoaded(true);
      setData(loaded);
    } catch (error) {
      // Kept until a load succeeds, so that a page never passes off what it lacks as the user having nothing.
      setSharedLoad((current) => ({ ...current, failure: errorText(error) }));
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

  const reloadSuppressions = useCallback(async () => {
    try {
      const suppressions = await commands.listSuppressions();
      setData((current) => ({ ...current, suppressions }));
    } catch (error) {
      showError(error);
    }
  }, [showError]);

  const reloadSmtpAccounts = useCallback(async () => {
    try {
      const smtpAccounts = await commands.listSmtpAccounts();
      setData((current) => ({ ...current, smtpAccounts }));
    } catch (error) {
      showError(error);
    }
  }, [showError]);

  const reloadSpintaxPresets = useCallback(async () => {
    try {
      const spintaxPresets = await commands.listSpintaxPresets();
      setData((current) => ({ ...current, spintaxPresets }));
    } catch (error) {
      showError(error);
    }
  }, [showError]);

  const reloadHtmlTemplates = useCallback(async () => {
    try {
      const htmlTemplates = await commands.listHtmlTemplates();
      setData((current) => ({ ...current, htmlTemplates }));
    } catch (error) {
      showError(error);
    }
  }, [showError]);

  const changeLanguage = useCallback(
    (code: string) => {
      const previous = data.settings.language;
      setLanguage(code);
      commands.setLanguage(code).catch((error: unknown) => {
        setLanguage(previous);
        showError(error);
      });
    },
    [data.settings.language, setLanguage, showError],
  );

  const toggleAppearance = useCallback(async () => {
    const stored = storedSettings.current;
    if (!stored) return;
    const previous = data.settings.appearance;
    const next = previous === "dark" ? "light" : "dark";
    setData((current) => ({ ...current, settings: { ...current.settings, appearance: next } }));
    try {
      const saved = await commands.saveSettings(saveSettingsInput({ ...stored, appearance: next }));
      applySettings(saved);
      showNotice(next === "dark" ? "Dark mode enabled." : "Light mode enabled.");
    } catch (error) {
      setData((current) => ({ ...current, settings: { ...current.settings, appearance: previous } }));
      showError(error);
    }
  }, [data.settings.appearance, applySettings, showNotice, showError]);

  const saveSettings = useCallback(
    async (input: SaveAppSettingsInput) => {
      const saved = await commands.saveSettings(input);
      applySettings(saved);
      showNotice("Settings saved.");
      return saved;
    },
    [applySettings, showNotice],
  );

  const withAnalytics = analyticsAvailable(data.settings);
  const groups = useMemo(() => navigationGroups(withAnalytics), [withAnalytics]);
  useEffect(() => {
    if (currentPage === analyticsPage && !withAnalytics) setCurrentPage("Dashboard");
  }, [currentPage, withAnalytics]);

  const bumpCounter = useCallback((name: CounterName) => {
    setCounters((current) => ({ ...current, [name]: current[name] + 1 }));
  }, []);

  const running = agreement?.accepted === true;

  useEffect(() => {
    if (!running || startWorkDone.current) return;
    startWorkDone.current = true;
    void reloadSharedData();
    void reloadContacts();
    commands.checkForUpdates().then(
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

  // Contacts follow the selected list; everything shared is reloaded in a new display language.
  const firstRun = useRef(true);
  useEffect(() => {
    if (!running || !startWorkDone.current) return;
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    void reloadContacts();
    // Only a change of list reloads here: reloadContacts changes with it and with the language, handled below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedListId]);
  const lastLanguage = useRef(language);
  useEffect(() => {
    if (!running || lastLanguage.current === language) return;
    lastLanguage.current = language;
    void reloadSharedData();
    void reloadContacts();
    // Only a change of language reloads here, not a new reload function of the same language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [language]);

  useAutomaticContactSync(running, reloadContacts, [selectedListId, language], showError);

  // Mailbox synchronisation in the background may unsubscribe contacts; reload what shows them.
  useEffect(() => {
    if (!running) return;
    let current = true;
    let unlisten: (() => void) | null = null;
    listenEvent("quillstone-contacts-changed", () => {
      Promise.all([
        commands.listContacts({ listId: selectedListId, limit: contactsLoadLimit }),
        commands.countContacts(),
        commands.listSuppressions(),
      ]).then(
        ([list, count, suppressions]) => {
          if (!current) return;
          setContacts(list);
          setContactCount(count);
          setData((d) => ({ ...d, suppressions }));
        },
        () => undefined,
      );
    }).then((stop) => {
      if (current) unlisten = stop;
      else stop();
    });
    return () => {
      current = false;
      unlisten?.();
    };
  }, [running, selectedListId]);

  // Live sending progress on the Campaigns and Accounts pages (the Reports page refreshes its open report).
  usePoll(running && currentPage === "Campaigns", async (isCurrent) => {
    const [campaigns, dashboardSummary] = await Promise.all([commands.listCampaigns(), commands.dashboardSummary()]);
    if (isCurrent()) setData((d) => ({ ...d, campaigns, dashboardSummary }));
  });
  usePoll(running && currentPage === "Accounts", async (isCurrent) => {
    const [smtpAccounts, dashboardSummary] = await Promise.all([
      commands.listSmtpAccounts(),
      commands.dashboardSummary(),
    ]);
    if (isCurrent()) setData((d) => ({ ...d, smtpAccounts, dashboardSummary }));
  });
  const applyReportRefresh = useCallback((campaigns: Campaign[], dashboardSummary: DashboardSummary) => {
    setData((d) => ({
      ...d,
      campaigns: keepUnchanged(d.campaigns, campaigns),
      dashboardSummary: keepUnchanged(d.dashboardSummary, dashboardSummary),
    }));
  }, []);
  const report = useCampaignReport({
    running,
    currentPage,
    navigate,
    showError,
    applyRefresh: applyReportRefresh,
  });

  const services: ShellServices = {
    data: { ...data },
    settingsLoaded,
    language,
    currentPage,
    navigate,
    requestedTab,
    contacts,
    contactCount,
    selectedListId,
    setSelectedListId,
    counters,
    bumpCounter,
    requestNewCampaign: () => {
      navigate("Campaigns");
      bumpCounter("newCampaign");
    },
    requestNewList: () => bumpCounter("newList"),
    reloadSharedData,
    sharedLoad,
    reloadContacts,
    reloadSuppressions,
    reloadSmtpAccounts,
    reloadSpintaxPresets,
    reloadHtmlTemplates,
    showNotice,
    showError,
    changeLanguage,
    toggleAppearance,
    saveSettings,
    openExternalLink: setExternalLink,
    updateStatus,
    setUpdateStatus,
    ...report,
  };

  let screen;
  if (agreement === null) screen = <StartScreen />;
  else if (!agreement.accepted)
    screen = (
      <AgreementGate
        language={language}
        onLanguageChange={changeLanguage}
        onAccepted={(status) => {
          setAcceptedOnGate(true);
          setAgreement(status);
        }}
        onError={showError}
      />
    );
  else
    screen = (
      <ShellContext.Provider value={services}>
        <Workspace groups={groups} takeFocus={acceptedOnGate} />
        {externalLink && (
          <ExternalLinkDialog
            address={externalLink}
            language={language}
            onClose={() => setExternalLink(null)}
            showError={showError}
          />
        )}
      </ShellContext.Provider>
    );
  return (
    <>
      {screen}
      <NoticeBar notice={notice} />
    </>
  );
}
